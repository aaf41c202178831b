#!/usr/bin/env bash
# Builds everything (installing missing packages first) and runs every test.
# With --sanitize, builds in build-asan with AddressSanitizer and
# UndefinedBehaviorSanitizer instead. Warnings are errors only where the
# toolchain is known, under CI (CI set to anything): a newer compiler or Qt
# than the tested ones may warn about what they did not, and a user's build
# should not stop for it.
set -euo pipefail
cd "$(dirname "$0")/.."

werror=OFF
[ -n "${CI:-}" ] && werror=ON
dir=build
options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DROTAVUE_WERROR=$werror)
if [ "${1:-}" = "--sanitize" ]; then
    dir=build-asan
    options=(-DCMAKE_BUILD_TYPE=Debug -DROTAVUE_WERROR=$werror -DROTAVUE_SANITIZE=ON -DROTAVUE_BUILD_BENCH=OFF)
fi

./scripts/install-deps.sh
cmake -S . -B "$dir" -G Ninja "${options[@]}"
cmake --build "$dir"
ctest --test-dir "$dir" --output-on-failure
