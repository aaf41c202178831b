#!/usr/bin/env bash
# Checks what an installation holds: cmake --install into a staging folder has
# every file, the desktop entry and the AppStream data validate, another
# project builds against the staged library with CMake and with pkg-config
# (the .pc file found where it lies, without any prefix given), the service
# links no GUI library and its package depends on libmosquitto1 and nothing
# graphical, the user unit names the binary wherever the files are
# installed, and the five Debian packages build and pass lintian with no error
# (the warnings are printed).
#   --build DIR        checks that build (laid out for /usr: the "ci" preset's,
#                      as CI checks the build its tests ran on) instead of
#                      building the "package" preset in build-package/
#   --install-package  also installs the packages with apt-get: first
#                      libtolvar1 and rotavued alone, as a box without a
#                      display would, then all five; and removes them again,
#                      also on a failure
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

build=""
install=no
while [ $# -gt 0 ]; do
    case "$1" in
        --build) build=$2; shift 2 ;;
        --install-package) install=yes; shift ;;
        *) echo "check-install.sh: unknown option $1" >&2; exit 2 ;;
    esac
done

./scripts/install-deps.sh desktop-file-utils appstream dpkg-dev file lintian

stage=$(mktemp -d)
consumer=$(mktemp -d)
elsewhere=$(mktemp -d)
packages=(libtolvar1 libtolvar-dev tolvar-send rotavue rotavued)
installed=no
cleanup() {
    rm -rf "$stage" "$consumer" "$elsewhere"
    if [ "$installed" = yes ]; then
        as_root env DEBIAN_FRONTEND=noninteractive apt-get remove -y -q "${packages[@]}" >/dev/null || true
    fi
}
trap cleanup EXIT

version=$(sed -n 's/^project(rotavue VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
libdir=lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)

# With symbols: the packages are stripped and the -dbgsym packages keep them.
if [ -z "$build" ]; then
    build=build-package
    cmake --preset package "$(werror_option)"
    cmake --build --preset package
fi
cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
# The library's folder and the settings' are chosen when the build is
# configured, for its prefix: the packages' /usr.
[ "$(cached CMAKE_INSTALL_PREFIX)" = /usr ] && [ "$(cached CMAKE_BUILD_TYPE)" = RelWithDebInfo ] || {
    echo "check-install.sh: $build is not a RelWithDebInfo build for /usr (the ci and package presets are)" >&2
    exit 2
}
DESTDIR="$stage" cmake --install "$build"

expected=(
    usr/bin/rotavue
    usr/bin/tolvar-send
    usr/bin/rotavued
    usr/bin/rotavuectl
    usr/lib/systemd/user/rotavued.service
    usr/share/dbus-1/interfaces/local.rotavue.Rotation1.xml
    usr/share/man/man1/rotavued.1.gz
    usr/share/man/man1/rotavuectl.1.gz
    usr/share/doc/rotavued/blueprints/automation/show_camera_on_motion.yaml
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
    usr/share/man/man1/rotavue.1.gz
    usr/share/man/man1/tolvar-send.1.gz
    etc/xdg/rotavue/stngs.dat
)
status=0
for f in "${expected[@]}"; do
    if [ -e "$stage/$f" ]; then echo "installed: /$f"; else echo "MISSING: /$f"; status=1; fi
done
# Only the host API is installed: the private headers stay in the source tree.
echo "headers: $(cd "$stage/usr/include/tolvar" && echo *)"
[ ! -e "$stage/usr/include/tolvar/serialport.h" ] || { echo "a private header is installed"; status=1; }
objdump -p "$stage/usr/$libdir/libtolvar.so.$version" | grep 'SONAME *libtolvar.so.1' >/dev/null ||
    { echo "wrong SONAME"; status=1; }
if nm -D --defined-only "$stage/usr/$libdir/libtolvar.so.$version" | c++filt | grep 'SerialPort::' >/dev/null; then
    echo "the library exports its private SerialPort"; status=1
fi
echo "exported symbols: $(nm -D --defined-only "$stage/usr/$libdir/libtolvar.so.$version" | wc -l)"
# A box without a display: the service and its client link no GUI or X library.
for program in rotavued rotavuectl; do
    if LD_LIBRARY_PATH="$stage/usr/$libdir" ldd "$stage/usr/bin/$program" | grep -E 'Qt6(Gui|Widgets)|libX|libxcb|libGL'; then
        echo "$program links a GUI library"; status=1
    fi
done
# The unit is written when it is installed: installed under another prefix, it
# names the binary there (a package installs to /usr whatever the build's prefix).
DESTDIR="$elsewhere" cmake --install "$build" --prefix /opt/rotavue --component rotavued >/dev/null
unit="$elsewhere/opt/rotavue/lib/systemd/user/rotavued.service"
grep -q '^ExecStart=/opt/rotavue/bin/rotavued ' "$unit" ||
    { echo "the unit installed under /opt/rotavue does not start /opt/rotavue/bin/rotavued"; status=1; }
desktop-file-validate "$stage/usr/share/applications/rotavue.desktop"
# The project has no web site to name as its homepage. AppStream 1.0 (Debian
# 13) counts the missing one as a warning that fails the check; 0.16 (Debian
# 12) does not, and knows no such tag to override.
appstream=(--no-net)
[ "$(appstreamcli --version | sed -n 's/.*version: \([0-9]*\)\..*/\1/p')" -ge 1 ] &&
    appstream+=(--override=url-homepage-missing=info)
appstreamcli validate "${appstream[@]}" "$stage/usr/share/metainfo/local.rotavue.Rotavue.metainfo.xml"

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

# Packages left from an earlier version must not be the ones checked.
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB)
declare -A deb
for p in "${packages[@]}"; do
    deb[$p]=$(ls "$build"/"$p"_"$version"_*.deb)
    dpkg-deb -I "${deb[$p]}" | grep -E '^ (Package|Version|Depends|Recommends):'
done
if dpkg-deb -f "${deb[rotavued]}" Depends | grep -E 'libqt6(widgets|gui)|qt6-qpa|libx11|libxcb|libgl'; then
    echo "rotavued depends on a GUI library"; status=1
fi
# The MQTT bridge is in the service: the library it speaks MQTT with comes along.
depends=", $(dpkg-deb -f "${deb[rotavued]}" Depends),"
[[ "$depends" =~ ,\ libmosquitto1[\ ,] ]] ||
    { echo "rotavued does not depend on libmosquitto1"; status=1; }
# Nor does the HTTP server's, opened only when a server starts.
[[ "$depends" =~ ,\ libmicrohttpd12(t64)?[\ ,] ]] ||
    { echo "rotavued does not depend on libmicrohttpd12"; status=1; }
dpkg-deb -c "${deb[rotavue]}" | grep -F './etc/xdg/rotavue/stngs.dat' >/dev/null ||
    { echo "the shipped settings are not in the rotavue package"; status=1; }
# The packaged unit starts the binary the same package installs.
unit=$(dpkg-deb -c "${deb[rotavued]}" | grep -o '\./usr/.*/systemd/user/rotavued\.service$')
program=$(dpkg-deb --fsys-tarfile "${deb[rotavued]}" | tar -xO "$unit" | sed -n 's/^ExecStart=\([^ ]*\).*/\1/p')
echo "packaged unit: ${unit#.} starts $program"
dpkg-deb -c "${deb[rotavued]}" | grep " \.$program\$" >/dev/null ||
    { echo "the packaged unit starts $program, which the package does not install"; status=1; }
# Debian's own judge of a package. Warnings are shown but do not fail.
lintian --fail-on error --tag-display-limit 0 "${deb[@]}" || { echo "lintian found errors"; status=1; }

if [ "$install" = yes ]; then
    installed=yes
    apt=(as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q)
    # A box without a display: the library and the service alone.
    "${apt[@]}" --no-install-recommends "./${deb[libtolvar1]}" "./${deb[rotavued]}"
    rotavued --help >/dev/null
    rotavuectl --help >/dev/null
    rotavued --version
    rotavuectl --version
    # Then everything together.
    "${apt[@]}" "./${deb[libtolvar1]}" "./${deb[libtolvar-dev]}" "./${deb[tolvar-send]}" \
        "./${deb[rotavue]}" "./${deb[rotavued]}"
    tolvar-send --version
    tolvar-send --list-ports
    # grep reads to the end: with -q it would stop at the match, and the
    # writer's SIGPIPE would fail the pipeline (pipefail) though it matched.
    ldd /usr/bin/rotavue | grep 'libtolvar.so.1 => /usr/' >/dev/null ||
        { echo "rotavue does not find the installed libtolvar"; status=1; }
    [ -f /etc/xdg/rotavue/stngs.dat ] || { echo "the shipped settings are missing"; status=1; }
    pkg-config --modversion tolvar
fi
exit $status
