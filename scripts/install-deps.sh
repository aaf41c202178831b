#!/usr/bin/env bash
# Installs the Debian packages needed to build and test, if any are missing.
# Extra package names given as arguments are installed the same way (CI and
# the install check name the tools only they need). With --list, prints the
# names instead, one a line (a board's archive is checked against them).
set -euo pipefail
source "$(dirname "$0")/lib.sh"

list=no
if [ "${1:-}" = "--list" ]; then
    list=yes
    shift
fi

packages=(
    build-essential cmake ninja-build pkg-config
    libserialport-dev
    qt6-base-dev qt6-svg-dev
    googletest libgtest-dev libgmock-dev
    dbus
    xvfb xdotool ffmpeg
    mosquitto mosquitto-clients libmosquitto-dev openssl libssl-dev
    libmicrohttpd-dev libturbojpeg0-dev
    python3-yaml
    "$@"
)

if [ "$list" = yes ]; then
    printf '%s\n' "${packages[@]}"
    exit 0
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
as_root apt-get update -q
as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
