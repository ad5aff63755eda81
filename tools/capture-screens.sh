#!/usr/bin/env bash
# Runs the healthy Sentrox 30 road of the real program in the simulator and writes its screenshots into
# docs/screens/ (the other screens there are rendered by tools/render-screens.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

./tools/bootstrap.sh
cmake -S . -B build/debug -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build/debug -j"$(nproc)" --target SentroxFirmwareUpdater sentrox-simulator find-button close-window
E2E_SCREENS_DIR=$PWD/docs/screens ctest --test-dir build/debug -R '^E2E\.Sentrox30Updated$' --output-on-failure
echo "screens written to docs/screens/"
