#!/usr/bin/env bash
# Builds the Debian packages for ARM boards and tests them there, under
# emulation, without touching this machine's own packages:
#
#   scripts/cross-build.sh ARCH... [--root DIR] [--keep]    ARCH: arm64, armhf
#
# In one throwaway Debian 12 root (scripts/debian-root.sh) for all the
# architectures named: each is added, the cross toolchains and the
# architectures' libraries installed (Multi-Arch) in one go, and the
# committed tree cloned. Then for each architecture: the tree built with its
# preset (cross-ARCH, cmake/debian-cross.cmake), the five packages made and
# checked with lintian, the library's exported symbols compared with
# abi/libtolvar-ARCH.symbols, the unit tests run under qemu-user (those
# labelled as needing what qemu-user cannot give left out: the "emulated"
# test presets), the rotation month's benchmark run emulated (what emulation
# costs), and the packages installed with apt-get in the root (their Depends
# proven against Debian's archive for ARCH) and run there
# (scripts/run-on-board.sh). qemu-user-static is registered with binfmt_misc
# for the run, so that ARM programs started by other programs run too, and
# removed again at the end. The downloaded packages are kept in
# ROTAVUE_APT_CACHE (build-apt-cache/ unless set) for the next root. The
# packages are left in build-cross-ARCH/. Each stage prints its time. Needs root.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

usage() { sed -n '2,23p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
arches=()
root=build-cross-root
keep=no
while [ $# -gt 0 ]; do
    case "$1" in
        arm64 | armhf) arches+=("$1"); shift ;;
        --root) root=$2; shift 2 ;;
        --keep) keep=yes; shift ;;
        *) usage ;;
    esac
done
[ ${#arches[@]} -gt 0 ] || usage
need_root "cross-build.sh (debootstrap, a namespace, binfmt_misc)"
export ROTAVUE_APT_CACHE=${ROTAVUE_APT_CACHE:-$PWD/build-apt-cache}

triplet_of() { case "$1" in arm64) echo aarch64-linux-gnu ;; armhf) echo arm-linux-gnueabihf ;; esac; }
qemu_of() { case "$1" in arm64) echo aarch64 ;; armhf) echo arm ;; esac; }

in_root() { ./scripts/debian-root.sh run "$root" "$@"; }

registered=()
# Every ARM program, however it is started (by a test, by a shell), runs
# under qemu: qemu-user-static registered with binfmt_misc, from inside the
# root, where the interpreter's path leads (the F flag opens it there). Where
# binfmt_misc is one per namespace the registration ends with the command;
# where it is the machine's, cleanup removes it.
in_arm_root() {
    local arch=$1 qemu line
    shift
    qemu=$(qemu_of "$arch")
    line=$(grep -v '^#' "$root/usr/lib/binfmt.d/qemu-$qemu.conf" | head -1)
    registered+=("$qemu")
    in_root bash -c 'binfmt=/proc/sys/fs/binfmt_misc
        [ -e $binfmt/register ] || mount -t binfmt_misc binfmt_misc $binfmt
        [ -e $binfmt/qemu-'"$qemu"' ] || printf "%s" "$0" >$binfmt/register
        exec "$@"' "$line" "$@"
}
cleanup() {
    local qemu
    if [ -x "$root/usr/bin/env" ]; then
        for qemu in $(printf '%s\n' "${registered[@]}" | sort -u); do
            in_root bash -c 'binfmt=/proc/sys/fs/binfmt_misc
                [ -e $binfmt/register ] || mount -t binfmt_misc binfmt_misc $binfmt
                if [ -e $binfmt/qemu-'"$qemu"' ]; then echo -1 >$binfmt/qemu-'"$qemu"'; fi' || true
        done
    fi
    if [ "$keep" = no ]; then rm -rf "$root"; fi
    stage_table
}
trap cleanup EXIT

make_root() {
    if [ -x "$root/usr/bin/env" ]; then echo "reusing $root"; return; fi
    rm -rf "$root"
    ./scripts/debian-root.sh create "$root" bookworm
}

install_packages() {
    local arch libraries=()
    for arch in "${arches[@]}"; do
        libraries+=("crossbuild-essential-$arch" "pkgconf:$arch" "qt6-base-dev:$arch" "qt6-svg-dev:$arch"
            "libmosquitto-dev:$arch" "libssl-dev:$arch" "libserialport-dev:$arch" "libgtest-dev:$arch"
            "libmicrohttpd-dev:$arch" "libturbojpeg0-dev:$arch"
            "libgmock-dev:$arch")
    done
    in_root bash -c '
        set -e
        for arch in $1; do dpkg --add-architecture "$arch"; done
        shift
        apt-get update -q
        DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
            cmake ninja-build pkg-config git file dpkg-dev lintian qemu-user-static \
            dbus mosquitto mosquitto-clients openssl python3 python3-yaml qt6-base-dev-tools "$@"
    ' install "${arches[*]}" "${libraries[@]}"
}

# On a board the README's two commands install what they need natively:
# every package scripts/install-deps.sh names is in Debian 12's archive for
# the board's architecture, or for all of them (the root has the lists).
board_packages() {
    local arch=$1
    # shellcheck disable=SC2016
    in_root bash -c '
        arch=$1
        shift
        missing=()
        for p in "$@"; do
            candidate=$(apt-cache policy "$p:$arch" | sed -n "s/ *Candidate: //p")
            if [ -z "$candidate" ] || [ "$candidate" = "(none)" ]; then
                apt-cache show --no-all-versions "$p" 2>/dev/null | grep "^Architecture: all" >/dev/null ||
                    missing+=("$p")
            fi
        done
        if [ ${#missing[@]} -gt 0 ]; then
            echo "not in Debian 12 for $arch: ${missing[*]}" >&2
            exit 1
        fi
        echo "all $# packages that scripts/install-deps.sh installs are in Debian 12 for $arch"
    ' check "$arch" $(./scripts/install-deps.sh --list)
}

clone() {
    rm -rf "$root/src"
    git clone -q . "$root/src"
}

build() {
    local arch=$1
    in_root bash -c "
        set -e
        cd /src
        cmake --preset cross-$arch $(werror_option) >/dev/null
        cmake --build --preset cross-$arch
    "
}

packages() {
    local arch=$1 out=build-cross-$1
    in_root bash -c "
        set -e
        cd /src/$out
        rm -f *.deb *.ddeb
        cpack -G DEB >/dev/null
        for deb in *.deb; do
            printf '%-50s %-6s %9s bytes\n' \"\$deb\" \"\$(dpkg-deb -f \"\$deb\" Architecture)\" \"\$(stat -c %s \"\$deb\")\"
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
    local arch=$1 out=build-cross-$1 triplet
    triplet=$(triplet_of "$arch")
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

# Everything the test preset cross-ARCH takes, under qemu; it leaves out the
# labels qemu-user cannot run or that run elsewhere here (CMakePresets.json).
# Emulated, a test computes more than it waits: two to a core (on two
# cores 164 s for armhf's, where one to a core took 189 s).
tests() {
    local arch=$1
    in_arm_root "$arch" bash -c "cd /src && ctest --preset cross-$arch --parallel $(($(nproc) * 2))"
}

# What emulation costs, not what ARM does: the rotation month's figures here,
# to set beside the native run's.
benchmark() {
    local arch=$1
    in_arm_root "$arch" /src/build-cross-$arch/bench/rotation_month --emulated
}

install_and_run() {
    local arch=$1 triplet
    triplet=$(triplet_of "$arch")
    in_arm_root "$arch" bash -c "
        set -e
        cd /src/build-cross-$arch
        DEBIAN_FRONTEND=noninteractive apt-get install -y -q ./libtolvar1_*_$arch.deb ./libtolvar-dev_*_$arch.deb \
            ./tolvar-send_*_$arch.deb ./rotavued_*_$arch.deb ./rotavue_*_$arch.deb >/dev/null
        dpkg -l 'libtolvar*' tolvar-send rotavue rotavued | tail -5
        file -L /usr/bin/rotavued /usr/lib/$triplet/libtolvar.so.1 | sed 's/, BuildID.*//'
        CC=$triplet-gcc /src/scripts/run-on-board.sh
        apt-get remove -y -q libtolvar1 libtolvar-dev tolvar-send rotavued rotavue >/dev/null
    "
}

stage "a Debian 12 root" make_root
stage "the cross toolchains and the libraries of ${arches[*]}" install_packages
stage "the committed tree" clone
for arch in "${arches[@]}"; do
    stage "$arch: the README's packages in Debian 12's archive" board_packages "$arch"
    stage "$arch: build" build "$arch"
    stage "$arch: packages and lintian" packages "$arch"
    stage "$arch: exported symbols" symbols "$arch"
    stage "$arch: unit tests under emulation" tests "$arch"
    stage "$arch: the rotation month under emulation" benchmark "$arch"
    stage "$arch: installed and run" install_and_run "$arch"
done
