#!/usr/bin/env bash
# A throwaway Debian root, for building and testing on another release or
# architecture than this machine's without touching its own packages.
#
#   scripts/debian-root.sh create DIR SUITE [ARCH]
#       debootstrap a minimal SUITE (trixie, bookworm, ...) into DIR, for ARCH
#       (default: this machine's), with the suite's updates and security archives.
#   scripts/debian-root.sh run DIR COMMAND [ARG...]
#       run COMMAND as root inside DIR, in a mount and PID namespace of its
#       own: DIR a mount point of its own, a fresh proc, a read-only sysfs, a
#       minimal /dev with no serial device, and devpts. Whatever COMMAND starts
#       ends with it.
#
# With ROTAVUE_APT_CACHE naming a folder, the roots share their downloaded
# packages there: debootstrap takes them from it, and apt-get in the root
# sees it as its /var/cache/apt/archives. A second root of the same release
# downloads only what the first did not have.
#
# Needs root. Nothing is mounted on the machine itself; the namespace's
# mounts go when the command ends, so DIR can be removed with rm -rf.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

usage() {
    sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
}

mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
security=${DEBIAN_SECURITY_MIRROR:-http://deb.debian.org/debian-security}
cache=${ROTAVUE_APT_CACHE:-}
if [ -n "$cache" ]; then
    mkdir -p "$cache/partial"
    cache=$(realpath "$cache")
fi

create() {
    local dir=$1 suite=$2 arch=${3:-}
    need_root "debian-root.sh create"
    command -v debootstrap >/dev/null || "$(dirname "$0")/install-deps.sh" debootstrap
    local options=(--variant=minbase)
    [ -n "$arch" ] && options+=(--arch="$arch")
    [ -n "$cache" ] && options+=(--cache-dir="$cache")
    # A foreign architecture's scripts run under qemu-user through binfmt_misc.
    debootstrap "${options[@]}" "$suite" "$dir" "$mirror" >"$dir.debootstrap.log" 2>&1 || {
        tail -20 "$dir.debootstrap.log" >&2
        exit 1
    }
    rm -f "$dir.debootstrap.log"
    cat >"$dir/etc/apt/sources.list" <<EOF
deb $mirror $suite main
deb $mirror $suite-updates main
deb $security $suite-security main
EOF
    # Packages installed in the root must not start their daemons (a broker,
    # a bus) outside the command that runs there.
    printf '#!/bin/sh\nexit 101\n' >"$dir/usr/sbin/policy-rc.d"
    chmod 755 "$dir/usr/sbin/policy-rc.d"
}

# Runs in the new namespaces, before the root is entered.
inside() {
    local dir=$1
    shift
    mount --make-rprivate /
    # The root a mount point of its own, as the end-to-end tests' namespace needs.
    mount --bind "$dir" "$dir"
    mount -t proc -o nosuid,nodev,noexec proc "$dir/proc"
    mount -t sysfs -o ro,nosuid,nodev,noexec sysfs "$dir/sys"
    mount -t tmpfs -o mode=0755,nosuid tmpfs "$dir/dev"
    [ -z "$cache" ] || mount --bind "$cache" "$dir/var/cache/apt/archives"
    local node
    for node in null:1:3 zero:1:5 full:1:7 random:1:8 urandom:1:9 tty:5:0; do
        IFS=: read -r name major minor <<<"$node"
        mknod -m 666 "$dir/dev/$name" c "$major" "$minor"
    done
    mkdir "$dir/dev/pts" "$dir/dev/shm"
    mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$dir/dev/pts"
    ln -s pts/ptmx "$dir/dev/ptmx"
    mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$dir/dev/shm"
    ln -s /proc/self/fd "$dir/dev/fd"
    ln -s /proc/self/fd/0 "$dir/dev/stdin"
    ln -s /proc/self/fd/1 "$dir/dev/stdout"
    ln -s /proc/self/fd/2 "$dir/dev/stderr"
    # Proven, not assumed: nothing in the root's /dev may lead to hardware.
    local found
    found=$(find "$dir/dev" -path "$dir/dev/pts" -prune -o \( -type c -o -type b \) -print |
        while read -r n; do
            case "$(stat -c '%t:%T' "$n")" in 1:3 | 1:5 | 1:7 | 1:8 | 1:9 | 5:0) ;; *) echo "$n" ;; esac
        done)
    if [ -n "$found" ]; then
        echo "debian-root.sh: refusing to run: $found in the root's /dev" >&2
        exit 1
    fi
    cp -L /etc/resolv.conf "$dir/etc/resolv.conf"
    exec chroot "$dir" /usr/bin/env -i HOME=/root TERM="${TERM:-dumb}" CI="${CI:-}" \
        LANG=C.UTF-8 PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"
}

run() {
    local dir=$1
    shift
    need_root "debian-root.sh run"
    [ -x "$dir/usr/bin/env" ] || { echo "debian-root.sh: $dir is no Debian root" >&2; exit 1; }
    exec unshare --mount --pid --fork --kill-child -- "$0" inside "$(realpath "$dir")" "$@"
}

case "${1:-}" in
    create) [ $# -ge 3 ] || usage; shift; create "$@" ;;
    run) [ $# -ge 3 ] || usage; shift; run "$@" ;;
    inside) shift; inside "$@" ;;
    *) usage ;;
esac
