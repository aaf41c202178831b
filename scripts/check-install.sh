#!/usr/bin/env bash
# Checks what an installation holds: cmake --install into a staging folder has
# every file, the desktop entry and the AppStream data validate, another
# project builds against the staged library with CMake and with pkg-config
# (the .pc file found where it lies, without any prefix given), and the Debian
# package builds. With --install-package it also installs the package with
# apt-get, runs tolvar-send from it and removes it again, also on a failure.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh desktop-file-utils appstream dpkg-dev file

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
build=build-package
stage=$(mktemp -d)
consumer=$(mktemp -d)
installed=""
cleanup() {
    rm -rf "$stage" "$consumer"
    if [ -n "$installed" ]; then
        $sudo env DEBIAN_FRONTEND=noninteractive apt-get remove -y -q "$installed" >/dev/null || true
    fi
}
trap cleanup EXIT

version=$(sed -n 's/^project(rotavue VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
libdir=lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DBUILD_TESTING=OFF -DROTAVUE_BUILD_BENCH=OFF -DROTAVUE_WERROR=ON
cmake --build "$build"
DESTDIR="$stage" cmake --install "$build"

expected=(
    usr/bin/rotavue
    usr/bin/tolvar-send
    "usr/$libdir/libtolvar.so"
    "usr/$libdir/libtolvar.so.1"
    "usr/$libdir/libtolvar.so.$version"
    "usr/$libdir/pkgconfig/tolvar.pc"
    "usr/$libdir/cmake/tolvar/tolvarConfig.cmake"
    "usr/$libdir/cmake/tolvar/tolvarConfigVersion.cmake"
    "usr/$libdir/cmake/tolvar/tolvarTargets.cmake"
    usr/include/tolvar/tolvar.h
    usr/include/tolvar/controlcm.h
    usr/share/applications/rotavue.desktop
    usr/share/icons/hicolor/scalable/apps/rotavue.svg
    usr/share/metainfo/local.rotavue.Rotavue.metainfo.xml
    usr/share/man/man1/rotavue.1
    usr/share/man/man1/tolvar-send.1
    etc/xdg/rotavue/stngs.dat
)
status=0
for f in "${expected[@]}"; do
    if [ -e "$stage/$f" ]; then echo "installed: /$f"; else echo "MISSING: /$f"; status=1; fi
done
# Only the host API is installed: the private headers stay in the source tree.
echo "headers: $(cd "$stage/usr/include/tolvar" && echo *)"
[ ! -e "$stage/usr/include/tolvar/serialport.h" ] || { echo "a private header is installed"; status=1; }
objdump -p "$stage/usr/$libdir/libtolvar.so.$version" | grep -q 'SONAME *libtolvar.so.1' ||
    { echo "wrong SONAME"; status=1; }
if nm -D --defined-only "$stage/usr/$libdir/libtolvar.so.$version" | c++filt | grep -q 'SerialPort::'; then
    echo "the library exports its private SerialPort"; status=1
fi
echo "exported symbols: $(nm -D --defined-only "$stage/usr/$libdir/libtolvar.so.$version" | wc -l)"
desktop-file-validate "$stage/usr/share/applications/rotavue.desktop"
appstreamcli validate --no-net "$stage/usr/share/metainfo/local.rotavue.Rotavue.metainfo.xml"

# Another project, against the staged files only.
CXXFLAGS="" cmake -S tests/install/consumer -B "$consumer" -G Ninja -DCMAKE_PREFIX_PATH="$stage/usr" >/dev/null
cmake --build "$consumer" >/dev/null
LD_LIBRARY_PATH="$stage/usr/$libdir" "$consumer/consumer_cpp"
LD_LIBRARY_PATH="$stage/usr/$libdir" "$consumer/consumer_c"
pkgconfig=(env PKG_CONFIG_PATH="$stage/usr/$libdir/pkgconfig" pkg-config)
# shellcheck disable=SC2046
cc tests/install/consumer/consumer.c -o "$consumer/consumer_pkgconfig" $("${pkgconfig[@]}" --cflags --libs tolvar)
LD_LIBRARY_PATH="$stage/usr/$libdir" "$consumer/consumer_pkgconfig"
echo "pkg-config: $("${pkgconfig[@]}" --modversion tolvar), $("${pkgconfig[@]}" --cflags tolvar)"

# A package left from an earlier version must not be the one checked.
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB)
deb=$(ls "$build"/rotavue_"$version"_*.deb)
dpkg-deb -I "$deb" | grep -E '^ (Package|Version|Depends):'

if [ "${1:-}" = "--install-package" ]; then
    installed=rotavue
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "./$deb"
    tolvar-send --version
    tolvar-send --list-ports
    ldd /usr/bin/rotavue | grep -q 'libtolvar.so.1 => /usr/' ||
        { echo "rotavue does not find the installed libtolvar"; status=1; }
    [ -f /etc/xdg/rotavue/stngs.dat ] || { echo "the shipped settings are missing"; status=1; }
fi
exit $status
