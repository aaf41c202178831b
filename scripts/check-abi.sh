#!/usr/bin/env bash
# Compares the ABI of libtolvar as built now with the committed baseline
# abi/libtolvar.abi. An incompatible change fails unless the SONAME changed
# with it. With --update, writes the baseline from the build instead (do that
# when a release changes the ABI on purpose, and commit the file).
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh abigail-tools

build=build-abi
baseline=abi/libtolvar.abi
# The library alone, with debug information for abidw; always the same
# configuration, so that the baseline compares like with like.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DROTAVUE_BUILD_APP=OFF -DROTAVUE_BUILD_SERVICE=OFF \
    -DBUILD_TESTING=OFF -DROTAVUE_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target tolvar >/dev/null
library=$(readlink -f "$build/transmitter/libtolvar.so")
headers=transmitter/include/tolvar
dump=(abidw --no-corpus-path --headers-dir "$headers" --drop-private-types)

if [ "${1:-}" = "--update" ]; then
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
echo "libtolvar: ABI compatible with $baseline"
