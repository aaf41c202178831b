#!/usr/bin/env bash
# Builds everything (installing missing packages first) and runs every test,
# several at a time: most of them wait on timers, buses and brokers rather
# than compute. With --sanitize, builds in build-asan with AddressSanitizer
# and UndefinedBehaviorSanitizer instead. Warnings are errors only under CI
# (scripts/lib.sh), where the build is laid out for /usr, as the packages
# are, so that the package check can use it (the "ci" preset).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

preset=dev
warnings_are_errors && preset=ci
[ "${1:-}" = "--sanitize" ] && preset=asan

./scripts/install-deps.sh
cmake --preset "$preset" "$(werror_option)"
cmake --build --preset "$preset"
ctest --preset "$preset" --parallel "$(test_jobs)"
