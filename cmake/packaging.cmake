# cpack -G DEB: one package with the program, the command-line host, the
# library with its headers, and the desktop files. Dependencies come from the
# binaries themselves (dpkg-shlibdeps), so they follow whatever Qt and
# libserialport the build machine has.
set(CPACK_PACKAGE_NAME rotavue)
set(CPACK_PACKAGE_VENDOR "rotavue developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "switch X10 wireless cameras on in turn")
set(CPACK_PACKAGE_DESCRIPTION
    "rotavue switches the X10 units of a chosen range on one after another, each for a chosen number of seconds, through an RF transmitter driven by a serial port's DTR and RTS lines. tolvar-send sends single X10 commands from the shell, and libtolvar lets other programs do the same.")
set(CPACK_PACKAGE_CONTACT "rotavue developers")
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The windows need a platform plugin, which no binary links directly.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# Our own library is in the package being built, not on the system yet.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${CMAKE_BINARY_DIR}/transmitter")
include(CPack)
