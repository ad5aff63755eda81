#!/usr/bin/env bash
# Approves the screens as they render now: writes every screen form, rendered off screen (no display needed),
# into docs/screens/rendered/, which the test Screens.LookAsApproved holds each render against, and copies the
# forms that the healthy road does not show into docs/screens/ (tools/capture-screens.sh takes the others
# from the real program in the simulator). Run it on purpose, after a change to the look that is meant, and
# look at what changed before committing it.
set -euo pipefail
cd "$(dirname "$0")/.."

./tools/bootstrap.sh
cmake -S . -B build/debug -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build/debug --target render-screens -j"$(nproc)"
rendered=$(mktemp -d)
trap 'rm -rf "$rendered"' EXIT
DISPLAY=no-display build/debug/tests/render-screens "$rendered"
rm -rf docs/screens/rendered
mkdir -p docs/screens/rendered
cp "$rendered"/*.png docs/screens/rendered/
for screen in enter-update-mode unsupported-device failure-detail failure-firmware failure-quit toast \
  update-not-finished updating-started help-address; do
  cp "$rendered/$screen.png" docs/screens/
done
echo "screens written to docs/screens/ and docs/screens/rendered/; git diff --stat docs/screens shows what changed"
