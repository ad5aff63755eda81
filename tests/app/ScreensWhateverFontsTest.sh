#!/usr/bin/env bash
# Every screen comes out the same, pixel for pixel, whatever fonts the computer has: rendered with no font
# at all in JUCE's reach, with a desktop's fonts (the Noto set) in the user's font folder beside the
# system's, and with the user pointing JUCE_FONT_PATH at the Noto set, so that JUCE's list holds them.
set -euo pipefail

render_screens=$1 fonts_folder=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

noto=$("$here/../../tools/desktop-fonts.sh" "$fonts_folder")
[[ $(find "$noto" -name '*.ttf' | wc -l) -gt 100 ]] || fail "no desktop's fonts in $noto"

mkdir -p "$work/empty" "$work/plain-home" "$work/desktop-home/.local/share"
ln -s "$noto" "$work/desktop-home/.local/share/fonts"

render() {
  local name=$1
  shift
  env -u JUCE_FONT_PATH "$@" "$render_screens" "$work/$name" >/dev/null ||
    fail "render-screens failed with $name fonts"
}
render none HOME="$work/plain-home" JUCE_FONT_PATH="$work/empty"
render desktop HOME="$work/desktop-home"
render listed HOME="$work/plain-home" JUCE_FONT_PATH="$noto"

screens=("$work"/none/*.png)
[[ ${#screens[@]} -ge 11 ]] || fail "only ${#screens[@]} screens rendered"
for screen in "${screens[@]}"; do
  name=$(basename "$screen")
  for other in desktop listed; do
    [[ -f $work/$other/$name ]] || fail "$name not rendered with $other fonts"
    differing=$(compare -metric AE "$screen" "$work/$other/$name" null: 2>&1 || true)
    [[ $differing == 0 ]] || fail "$name: $differing pixels differ between no fonts and $other fonts"
  done
done
echo "${#screens[@]} screens the same with no fonts, the desktop's and the listed Noto set"
