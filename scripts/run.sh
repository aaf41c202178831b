#!/usr/bin/env bash
# Builds rotavue (installing missing packages first) and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
# Never warnings as errors here: a newer compiler's new warning must not stop a user's build.
cmake --preset dev -DROTAVUE_WERROR=OFF
cmake --build --preset dev
exec build/app/rotavue "$@"
