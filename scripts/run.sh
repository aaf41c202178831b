#!/usr/bin/env bash
# Builds rotavue (installing missing packages first) and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
# Never warnings as errors here: a newer compiler's new warning must not stop a user's build.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DROTAVUE_WERROR=OFF
cmake --build build
exec build/app/rotavue "$@"
