# Cross-compiling with Debian's own cross toolchain for the Debian
# architecture in DEB_HOST_ARCH (arm64 or armhf), as scripts/cross-build.sh
# sets it. The libraries are the architecture's Multi-Arch packages under
# /usr/lib/<triplet>; Debian's Qt for it finds the build machine's moc, rcc and
# qdbusxml2cpp by itself. Programs built here run under qemu-user. The
# architecture is kept in the cache, so that cmake runs again without it.
if(DEFINED ENV{DEB_HOST_ARCH})
    set(_deb_arch "$ENV{DEB_HOST_ARCH}")
else()
    set(_deb_arch "${ROTAVUE_DEB_HOST_ARCH}")
endif()
set(ROTAVUE_DEB_HOST_ARCH "${_deb_arch}" CACHE STRING "the Debian architecture built for")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ROTAVUE_DEB_HOST_ARCH)
if(_deb_arch STREQUAL "arm64")
    set(_triplet aarch64-linux-gnu)
    set(CMAKE_SYSTEM_PROCESSOR aarch64)
    set(_qemu qemu-aarch64-static)
elseif(_deb_arch STREQUAL "armhf")
    set(_triplet arm-linux-gnueabihf)
    set(CMAKE_SYSTEM_PROCESSOR armv7l)
    set(_qemu qemu-arm-static)
else()
    message(FATAL_ERROR "DEB_HOST_ARCH is \"${_deb_arch}\": set it to arm64 or armhf")
endif()

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${_triplet}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${_triplet})
set(PKG_CONFIG_EXECUTABLE ${_triplet}-pkg-config CACHE FILEPATH "the architecture's pkg-config")
set(CMAKE_CROSSCOMPILING_EMULATOR ${_qemu})
# Debian's Multi-Arch folder, which GNUInstallDirs chooses only for native builds.
set(CMAKE_INSTALL_LIBDIR "lib/${_triplet}" CACHE PATH "object code libraries")
# CPack would take the build machine's architecture from dpkg.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${_deb_arch})
