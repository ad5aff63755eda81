#!/usr/bin/env bash
# Installs what is missing, builds the updater (Release) and its Debian package:
# build/release/packages/sentrox-firmware-updater_<version>_<architecture>.deb
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
tools/bootstrap.sh

# The same tree as tools/run.sh, so the program is built once for both.
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build/release --parallel "$(nproc)"
cpack --config build/release/CPackConfig.cmake -B build/release/packages
