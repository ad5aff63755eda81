#!/usr/bin/env bash
# Installs what is missing, builds the updater and starts it.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
tools/bootstrap.sh

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build/release --parallel "$(nproc)" --target SentroxFirmwareUpdater
exec build/release/SentroxFirmwareUpdater_artefacts/Release/sentrox-firmware-updater "$@"
