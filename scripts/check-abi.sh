#!/usr/bin/env bash
# Compares the ABI of libtolvar as built now with the committed baseline
# abi/libtolvar.abi. An incompatible change fails unless the SONAME changed
# with it.
#   --build DIR   the library of that build (a RelWithDebInfo build, as the
#                 "ci" and "package" presets make): CI checks the one its tests
#                 ran on. Without it, the library alone is built with the
#                 "package" preset.
#   --update      writes the baseline from the build instead (do that when a
#                 release changes the ABI on purpose, and commit the file).
set -euo pipefail
cd "$(dirname "$0")/.."

build=""
update=no
while [ $# -gt 0 ]; do
    case "$1" in
        --build) build=$2; shift 2 ;;
        --update) update=yes; shift ;;
        *) echo "check-abi.sh: unknown option $1" >&2; exit 2 ;;
    esac
done

./scripts/install-deps.sh abigail-tools

# Always a RelWithDebInfo library with debug information for abidw, so that
# the baseline compares like with like.
if [ -z "$build" ]; then
    build=build-package
    cmake --preset package >/dev/null
    cmake --build --preset package --target tolvar >/dev/null
fi
type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
[ "$type" = RelWithDebInfo ] ||
    { echo "check-abi.sh: $build is a $type build; the baseline is of a RelWithDebInfo one" >&2; exit 2; }
library=$(readlink -f "$build/transmitter/libtolvar.so")
headers=transmitter/include/tolvar
dump=(abidw --no-corpus-path --headers-dir "$headers" --drop-private-types)
baseline=abi/libtolvar.abi

if [ "$update" = yes ]; then
    mkdir -p abi
    "${dump[@]}" "$library" --out-file "$baseline"
    echo "wrote $baseline for $(objdump -p "$library" | awk '/SONAME/ {print $2}')"
    exit 0
fi

current=$(mktemp)
trap 'rm -f "$current"' EXIT
"${dump[@]}" "$library" --out-file "$current"

status=0
abidiff --no-added-syms "$baseline" "$current" || status=$?
# abidiff's status is a bit field: 4 an ABI change, 8 an incompatible one.
if (( status & 8 )); then
    old=$(grep -o "soname='[^']*'" "$baseline" | head -1)
    new=$(grep -o "soname='[^']*'" "$current" | head -1)
    if [ "$old" = "$new" ]; then
        echo "libtolvar: incompatible ABI change without a new SONAME ($new)." >&2
        echo "Keep the ABI, or raise the major version and run $0 --update." >&2
        exit 1
    fi
    echo "libtolvar: incompatible ABI change with a new SONAME ($old -> $new): refresh the baseline with $0 --update"
elif (( status & ~12 )); then
    echo "abidiff failed (status $status)" >&2
    exit 1
fi
echo "libtolvar: ABI compatible with $baseline ($library)"
