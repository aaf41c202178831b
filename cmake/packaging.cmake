# cpack -G DEB: one package per component, so that a box without a display
# installs the service without any GUI library:
#   libtolvar1      the shared library
#   libtolvar-dev   its headers, pkg-config file and CMake package
#   tolvar-send     the command-line host
#   rotavue         the window, its desktop entry, icon and AppStream data
#   rotavued        the service, rotavuectl, the user unit and the interface XML
# Library dependencies come from the binaries themselves (dpkg-shlibdeps), so
# they follow whatever Qt and libserialport the build machine has; the
# dependencies on our own library come from the components.
#
# The packages are what lintian accepts (scripts/check-install.sh runs it): each
# has its copyright file and changelog, binaries stripped with their symbols in
# -dbgsym packages beside them, compressed manual pages (data/CMakeLists.txt),
# and the library its shlibs file and ldconfig trigger. They install to /usr
# whatever prefix this build has: every path a file names is decided when it is
# installed (data/CMakeLists.txt), so cpack from any build folder is right.
set(ROTAVUE_PACKAGE_MAINTAINER "rotavue developers <rotavue@example.org>"
    CACHE STRING "The Maintainer of the Debian packages, as Name <address>")
set(CPACK_PACKAGE_NAME rotavue)
set(CPACK_PACKAGE_VENDOR "rotavue developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${ROTAVUE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Each package's summary is the first line of its own description below;
# CPackDeb would put the project's summary before it unless it is CPack's default.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING IGNORE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# Our own library is in a package being built, not on the system yet.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${CMAKE_BINARY_DIR}/transmitter")
# shlibs for the package that has a shared library (libtolvar1 alone): new
# versions only add to the ABI (abi/libtolvar.abi), so any later one will do.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)

set(CPACK_COMPONENTS_ALL libtolvar1 libtolvar_dev tolvar_send)
if(ROTAVUE_BUILD_APP)
    list(APPEND CPACK_COMPONENTS_ALL rotavue)
endif()
if(ROTAVUE_BUILD_SERVICE)
    list(APPEND CPACK_COMPONENTS_ALL rotavued)
endif()

set(CPACK_DEBIAN_LIBTOLVAR1_PACKAGE_NAME libtolvar1)
set(CPACK_DEBIAN_LIBTOLVAR1_PACKAGE_SECTION libs)
file(WRITE ${CMAKE_BINARY_DIR}/libtolvar1-package/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_LIBTOLVAR1_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/libtolvar1-package/triggers)
string(CONCAT CPACK_DEBIAN_LIBTOLVAR1_DESCRIPTION
    "X10 RF commands through a serial-port transmitter (library)\n"
    "libtolvar sends X10 RF commands (On, Off, Dim, Bright) through a\n"
    "transmitter that takes no serial data: it is powered and clocked by the\n"
    "port's DTR and RTS lines.")

set(CPACK_DEBIAN_LIBTOLVAR_DEV_PACKAGE_NAME libtolvar-dev)
set(CPACK_DEBIAN_LIBTOLVAR_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_LIBTOLVAR_DEV_DEPENDS libtolvar1)
string(CONCAT CPACK_DEBIAN_LIBTOLVAR_DEV_DESCRIPTION
    "X10 RF commands through a serial-port transmitter (development files)\n"
    "The C and C++ headers of libtolvar, its pkg-config file and its CMake\n"
    "package.")

set(CPACK_DEBIAN_TOLVAR_SEND_PACKAGE_NAME tolvar-send)
set(CPACK_COMPONENT_TOLVAR_SEND_DEPENDS libtolvar1)
string(CONCAT CPACK_DEBIAN_TOLVAR_SEND_DESCRIPTION
    "send one X10 RF command from the shell\n"
    "tolvar-send switches an X10 unit on or off, or dims or brightens it,\n"
    "through a transmitter on a serial port.")

set(CPACK_DEBIAN_ROTAVUE_PACKAGE_NAME rotavue)
set(CPACK_COMPONENT_ROTAVUE_DEPENDS libtolvar1)
# The window needs a platform plugin, which no binary links directly.
set(CPACK_DEBIAN_ROTAVUE_PACKAGE_DEPENDS "qt6-qpa-plugins")
# The shipped defaults are configuration: an edit survives an upgrade. A
# package installs them where data/CMakeLists.txt puts them for /usr.
file(WRITE ${CMAKE_BINARY_DIR}/rotavue-package/conffiles "/etc/xdg/rotavue/stngs.dat\n")
set(CPACK_DEBIAN_ROTAVUE_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/rotavue-package/conffiles)
string(CONCAT CPACK_DEBIAN_ROTAVUE_DESCRIPTION
    "switch X10 wireless cameras on in turn\n"
    "rotavue switches the X10 units of a chosen range on one after another,\n"
    "each for a chosen number of seconds, through an RF transmitter driven by\n"
    "a serial port's DTR and RTS lines.")

set(CPACK_DEBIAN_ROTAVUED_PACKAGE_NAME rotavued)
set(CPACK_COMPONENT_ROTAVUED_DEPENDS libtolvar1)
# The HTTP server's library is opened at run time (http/CMakeLists.txt),
# so the package names it itself.
set(microhttpd_package "libmicrohttpd12 | libmicrohttpd12t64")
if(ROTAVUE_MICROHTTPD_FILE)
    execute_process(COMMAND dpkg-query -S "${ROTAVUE_MICROHTTPD_FILE}"
        OUTPUT_VARIABLE owner RESULT_VARIABLE not_found ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT not_found AND owner MATCHES "^([a-z0-9.+-]+)(:[a-z0-9]+)?: ")
        set(microhttpd_package "${CMAKE_MATCH_1}")
    endif()
endif()
set(CPACK_DEBIAN_ROTAVUED_PACKAGE_DEPENDS "${microhttpd_package}")
# A session bus for the user unit when nobody has a desktop session.
set(CPACK_DEBIAN_ROTAVUED_PACKAGE_RECOMMENDS "dbus-user-session")
string(CONCAT CPACK_DEBIAN_ROTAVUED_DESCRIPTION
    "rotate X10 wireless cameras without a display\n"
    "rotavued runs the camera rotation of rotavue as a systemd user service\n"
    "on the session bus; rotavuectl starts, stops, pauses and steps it and\n"
    "shows which camera is on. An optional MQTT bridge offers the rotation\n"
    "and configured lamps and appliances to a home-automation hub, with\n"
    "Home Assistant discovery.")

# Each package's copyright file and changelog, in the package only: a plain
# cmake --install leaves them out. The changelog is that of a native package
# (a version without a Debian revision), so it is changelog.gz. It is made
# from NEWS.md (cmake/news.cmake), each release with its own date.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/debian/changelog CONTENT "${ROTAVUE_DEBIAN_CHANGELOG}"
    @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/debian/changelog.gz
    COMMAND gzip -9nkf changelog
    DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/debian)
add_custom_target(debian_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog.gz)
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
    string(TOUPPER ${component} upper)
    set(package ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
    install(FILES ${PROJECT_SOURCE_DIR}/data/debian/copyright ${CMAKE_BINARY_DIR}/debian/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

include(CPack)
