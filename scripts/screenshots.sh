#!/usr/bin/env bash
# Builds rotavue and renders its splash and main window to screenshots/*.png.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
cmake --preset dev
cmake --build --preset dev --target rotavue-screenshots
QT_QPA_PLATFORM=offscreen build/tools/rotavue-screenshots screenshots
