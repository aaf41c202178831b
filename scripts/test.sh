#!/usr/bin/env bash
# Builds everything with warnings as errors (installing missing packages first)
# and runs every test. With --sanitize, builds in build-asan with
# AddressSanitizer and UndefinedBehaviorSanitizer instead.
set -euo pipefail
cd "$(dirname "$0")/.."

dir=build
options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DROTAVUE_WERROR=ON)
if [ "${1:-}" = "--sanitize" ]; then
    dir=build-asan
    options=(-DCMAKE_BUILD_TYPE=Debug -DROTAVUE_WERROR=ON -DROTAVUE_SANITIZE=ON -DROTAVUE_BUILD_BENCH=OFF)
fi

./scripts/install-deps.sh
cmake -S . -B "$dir" -G Ninja "${options[@]}"
cmake --build "$dir"
ctest --test-dir "$dir" --output-on-failure
