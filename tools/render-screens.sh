#!/usr/bin/env bash
# Renders every screen of the updater into docs/screens/ (no display needed).
set -euo pipefail
cd "$(dirname "$0")/.."

./tools/bootstrap.sh
cmake -S . -B build/debug -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build/debug --target render-screens -j"$(nproc)"
build/debug/tests/render-screens docs/screens
echo "screens written to docs/screens/"
