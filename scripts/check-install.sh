#!/usr/bin/env bash
# Checks what an installation holds: cmake --install into a staging folder has
# every file, the desktop entry and the AppStream data validate, another
# project builds against the staged library with CMake and with pkg-config,
# and the Debian package builds. With --install-package it also installs the
# package with apt-get, runs tolvar-send from it and removes it again.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
missing=()
for p in desktop-file-utils appstream dpkg-dev file; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -q
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

build=build-package
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DBUILD_TESTING=OFF -DROTAVUE_BUILD_BENCH=OFF -DROTAVUE_WERROR=ON
cmake --build "$build"
DESTDIR="$stage" cmake --install "$build"

libdir=$(cd "$stage/usr" && ls -d lib/*-linux-gnu 2>/dev/null || echo lib)
expected=(
    usr/bin/rotavue
    usr/bin/tolvar-send
    "usr/$libdir/libtolvar.so"
    "usr/$libdir/libtolvar.so.1"
    "usr/$libdir/libtolvar.so.1.0.0"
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
)
status=0
for f in "${expected[@]}"; do
    if [ -e "$stage/$f" ]; then echo "installed: /$f"; else echo "MISSING: /$f"; status=1; fi
done
objdump -p "$stage/usr/$libdir/libtolvar.so.1.0.0" | grep -q 'SONAME *libtolvar.so.1' || { echo "wrong SONAME"; status=1; }
desktop-file-validate "$stage/usr/share/applications/rotavue.desktop"
appstreamcli validate --no-net "$stage/usr/share/metainfo/local.rotavue.Rotavue.metainfo.xml"

# Another project, against the staged files only.
consumer=$(mktemp -d)
CXXFLAGS="" cmake -S tests/install/consumer -B "$consumer" -G Ninja -DCMAKE_PREFIX_PATH="$stage/usr" >/dev/null
cmake --build "$consumer" >/dev/null
LD_LIBRARY_PATH="$stage/usr/$libdir" "$consumer/consumer_cpp"
LD_LIBRARY_PATH="$stage/usr/$libdir" "$consumer/consumer_c"
# shellcheck disable=SC2046
cc tests/install/consumer/consumer.c -o "$consumer/consumer_pkgconfig" $(PKG_CONFIG_PATH="$stage/usr/$libdir/pkgconfig" \
    pkg-config --define-variable=prefix="$stage/usr" --cflags --libs tolvar)
LD_LIBRARY_PATH="$stage/usr/$libdir" "$consumer/consumer_pkgconfig"
rm -rf "$consumer"

(cd "$build" && cpack -G DEB)
deb=$(ls "$build"/rotavue_*.deb)
dpkg-deb -I "$deb" | grep -E '^ (Package|Version|Depends):'

if [ "${1:-}" = "--install-package" ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "./$deb"
    tolvar-send --version
    tolvar-send --list-ports
    ldd /usr/bin/rotavue | grep -q 'libtolvar.so.1 => /usr/' || { echo "rotavue does not find the installed libtolvar"; status=1; }
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get remove -y -q rotavue
fi
exit $status
