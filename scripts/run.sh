#!/usr/bin/env bash
# Builds rotavue (installing missing packages first) and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build
if [ -x build/app/rotavue ]; then
    exec build/app/rotavue "$@"
fi
echo "The rotavue application is not built yet: only the tolvar library and its tests exist so far."
