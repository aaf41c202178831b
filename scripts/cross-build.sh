#!/usr/bin/env bash
# Builds the Debian packages for an ARM board and tests them there, under
# emulation, without touching this machine's own packages:
#
#   scripts/cross-build.sh ARCH [--root DIR] [--keep]     ARCH: arm64 or armhf
#
# In a throwaway Debian 12 root (scripts/debian-root.sh): the architecture is
# added, the cross toolchain and the architecture's libraries installed
# (Multi-Arch), the committed tree cloned and built with cmake/debian-cross.cmake,
# the five packages made for ARCH and checked with lintian; the library's
# exported symbols are compared with abi/libtolvar.symbols; the unit tests
# run under qemu-user; then the packages are installed with apt-get in the
# same root (their Depends proven against Debian's ARCH archive) and run
# there: tolvar-send, the C smoke program against the installed libtolvar.so.1,
# rotavued with rotavuectl on a private bus, and the MQTT bridge against a
# broker. qemu-user-static is registered with binfmt_misc for the run, so
# that ARM programs started by other programs run too, and removed again at
# the end. The rotation month's benchmark runs emulated, to show what
# emulation costs. The packages are left in build-cross-ARCH/. Each stage
# prints its time. Needs root.
set -euo pipefail
cd "$(dirname "$0")/.."

arch=${1:-}
shift || true
case "$arch" in
    arm64) triplet=aarch64-linux-gnu qemu=aarch64 ;;
    armhf) triplet=arm-linux-gnueabihf qemu=arm ;;
    *) sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
esac
root=build-cross-$arch-root
keep=no
while [ $# -gt 0 ]; do
    case "$1" in
        --root) root=$2; shift 2 ;;
        --keep) keep=yes; shift ;;
        *) echo "cross-build.sh: unknown option $1" >&2; exit 2 ;;
    esac
done
[ "$(id -u)" -eq 0 ] || { echo "cross-build.sh: needs root (debootstrap, a namespace, binfmt_misc)" >&2; exit 1; }
out=build-cross-$arch

times=()
stage() {
    local name=$1 started=$SECONDS
    shift
    echo "== $name"
    "$@"
    local took=$((SECONDS - started))
    times+=("$(printf '%6d s  %s' "$took" "$name")")
    echo "== $name: $took s"
}
in_root() { ./scripts/debian-root.sh run "$root" "$@"; }

registered=no
# Every ARM program, however it is started (by a test, by a shell), runs
# under qemu: qemu-user-static registered with binfmt_misc, from inside the
# root, where the interpreter's path leads (the F flag opens it there). Where
# binfmt_misc is one per namespace the registration ends with the command;
# where it is the machine's, cleanup removes it.
in_arm_root() {
    local line
    line=$(grep -v '^#' "$root/usr/lib/binfmt.d/qemu-$qemu.conf" | head -1)
    registered=yes
    in_root bash -c 'binfmt=/proc/sys/fs/binfmt_misc
        [ -e $binfmt/register ] || mount -t binfmt_misc binfmt_misc $binfmt
        [ -e $binfmt/qemu-'"$qemu"' ] || printf "%s" "$0" >$binfmt/register
        exec "$@"' "$line" "$@"
}
cleanup() {
    if [ "$registered" = yes ] && [ -x "$root/usr/bin/env" ]; then
        in_root bash -c 'binfmt=/proc/sys/fs/binfmt_misc
            [ -e $binfmt/register ] || mount -t binfmt_misc binfmt_misc $binfmt
            if [ -e $binfmt/qemu-'"$qemu"' ]; then echo -1 >$binfmt/qemu-'"$qemu"'; fi' || true
    fi
    if [ "$keep" = no ]; then rm -rf "$root"; fi
}
trap cleanup EXIT

make_root() {
    if [ -x "$root/usr/bin/env" ]; then echo "reusing $root"; return; fi
    rm -rf "$root"
    ./scripts/debian-root.sh create "$root" bookworm
}

install_packages() {
    in_root bash -c "
        set -e
        dpkg --add-architecture $arch
        apt-get update -q
        DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
            crossbuild-essential-$arch pkgconf:$arch cmake ninja-build pkg-config git file dpkg-dev lintian \
            qemu-user-static dbus mosquitto mosquitto-clients openssl python3 python3-yaml \
            qt6-base-dev:$arch qt6-base-dev-tools qt6-svg-dev:$arch \
            libmosquitto-dev:$arch libserialport-dev:$arch libgtest-dev:$arch libgmock-dev:$arch
    "
}

clone() {
    rm -rf "$root/src"
    git clone -q . "$root/src"
}

build() {
    in_root env DEB_HOST_ARCH="$arch" bash -c "
        set -e
        cd /src
        cmake -S . -B /src/$out -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/debian-cross.cmake \
            -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
            -DROTAVUE_WERROR=\${CI:+ON}
        cmake --build /src/$out
    "
}

packages() {
    in_root env DEB_HOST_ARCH="$arch" bash -c "
        set -e
        cd /src/$out
        rm -f *.deb
        cpack -G DEB >/dev/null
        for deb in *.deb; do
            printf '%-50s %-6s %8s bytes\n' \"\$deb\" \"\$(dpkg-deb -f \"\$deb\" Architecture)\" \"\$(stat -c %s \"\$deb\")\"
        done
        echo '-- lintian'
        lintian --fail-on error *.deb
    "
    rm -rf "$out"
    mkdir -p "$out"
    cp "$root/src/$out"/*.deb "$out/"
}

# amd64's ABI is checked with abidiff against abi/libtolvar.abi; each ARM
# architecture has its own list of the exported symbols, demangled
# (abi/libtolvar-ARCH.symbols): the types differ across architectures (a
# uint64_t is unsigned long on arm64, unsigned long long on armhf), and the
# standard library's inline instantiations are left out. Nothing may be
# missing or added without the list changing with it.
symbols() {
    in_root bash -c "$triplet-nm -D --defined-only /src/$out/transmitter/libtolvar.so.1 |
        awk '{print \$NF}' | $triplet-c++filt | grep -v '^std::\|for std::\|^_init\$\|^_fini\$' |
        sort -u" >"$out/libtolvar-$arch.symbols"
    if [ ! -e "abi/libtolvar-$arch.symbols" ]; then
        echo "no abi/libtolvar-$arch.symbols yet: review $out/libtolvar-$arch.symbols and commit it there" >&2
        return 1
    fi
    if diff -u "abi/libtolvar-$arch.symbols" "$out/libtolvar-$arch.symbols"; then
        echo "exported symbols: $(wc -l <"$out/libtolvar-$arch.symbols"), as abi/libtolvar-$arch.symbols"
    else
        echo "the exported symbols differ from abi/libtolvar-$arch.symbols" >&2
        return 1
    fi
}

# The unit tests of the library, the X10 vocabulary, the rotation, the
# settings, the service, the bus and the bridge (against a real mosquitto).
# Left out: the window's (a display under emulation is not what a board
# runs), the end-to-end layer (it runs the installed programs in a namespace
# of its own; install_and_run does that here), the rotation month (run as a
# benchmark below), and the tests that start a program with QProcess: under
# qemu-user 7.2 its fork fails ("Resource error (fork failure): Invalid
# argument"), so rotavuectl, rotavued and their exit statuses are run from
# the shell in install_and_run instead.
tests() {
    in_arm_root env CI="${CI:-}" bash -c "
        cd /src/$out
        ctest --output-on-failure -j1 -LE window -E '^(EndToEnd|Rotavued|RotavuedMqtt|RotavueWindow|Commands/TolvarSend|RotationMonth|Rotavuectl[.]|ServiceMain[.]|BrokerRotavued[.]|Conf/BrokerBadConfFile[.]|Mode/BrokerPasswordFile[.])'
    "
}

# What emulation costs, not what ARM does: the rotation month's figures here,
# to set beside the native run's.
benchmark() {
    in_arm_root /src/$out/bench/rotation_month
}

install_and_run() {
    in_arm_root bash -c "
        set -e
        cd /src/$out
        DEBIAN_FRONTEND=noninteractive apt-get install -y -q ./libtolvar1_*_$arch.deb ./libtolvar-dev_*_$arch.deb \
            ./tolvar-send_*_$arch.deb ./rotavued_*_$arch.deb ./rotavue_*_$arch.deb >/dev/null
        dpkg -l 'libtolvar*' tolvar-send rotavue rotavued | tail -5
        file -L /usr/bin/rotavued /usr/lib/$triplet/libtolvar.so.1 | sed 's/, BuildID.*//'
        CC=$triplet-gcc /src/scripts/run-on-board.sh
        apt-get remove -y -q libtolvar1 libtolvar-dev tolvar-send rotavued rotavue >/dev/null
    "
}

stage "$arch: a Debian 12 root" make_root
stage "$arch: the cross toolchain and the $arch libraries" install_packages
stage "$arch: the committed tree" clone
stage "$arch: build" build
stage "$arch: packages and lintian" packages
stage "$arch: exported symbols" symbols
stage "$arch: unit tests under emulation" tests
stage "$arch: the rotation month under emulation" benchmark
stage "$arch: installed and run" install_and_run

echo "== stage times"
printf '%s\n' "${times[@]}"
