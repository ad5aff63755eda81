#!/usr/bin/env bash
# Renders the screens of the updater that the healthy road does not show (no display needed) into
# docs/screens/; tools/capture-screens.sh takes the others from the real program in the simulator.
set -euo pipefail
cd "$(dirname "$0")/.."

./tools/bootstrap.sh
cmake -S . -B build/debug -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build/debug --target render-screens -j"$(nproc)"
rendered=$(mktemp -d)
trap 'rm -rf "$rendered"' EXIT
build/debug/tests/render-screens "$rendered"
for screen in enter-update-mode unsupported-device failure-detail failure-quit toast; do
  cp "$rendered/$screen.png" docs/screens/
done
echo "screens written to docs/screens/"
