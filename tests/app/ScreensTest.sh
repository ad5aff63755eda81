#!/usr/bin/env bash
# Every screen form, rendered off screen, looks as its approved image in docs/screens/rendered/ does, to a
# small tolerance per pixel: a font, size or layout that changes fails here. The forms are rendered twice,
# with the machine's fonts and with no system font at all, as on a machine with other fonts: the program
# draws with the Roboto it carries. tools/render-screens.sh approves new images; this test never writes them.
#   ScreensTest.sh RENDER_SCREENS APPROVED_FOLDER
set -euo pipefail

render_screens=$1 approved=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
kept=${SCREENS_DIFF_DIR:-$PWD/screens-diff}
rm -rf "$kept"

# A pixel counts as changed when a channel moves by more than the fuzz; a few such pixels are allowed.
fuzz=4%
allowed=40

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

mkdir -p "$work/no-fonts"
"$render_screens" "$work/system-fonts" >/dev/null 2>&1 || fail "the screens could not be rendered"
JUCE_FONT_PATH=$work/no-fonts "$render_screens" "$work/no-system-fonts" >/dev/null 2>&1 ||
  fail "the screens could not be rendered without system fonts"

wanted=$(cd "$approved" && ls -- *.png)
[[ -n $wanted ]] || fail "no approved images in $approved"
for set in system-fonts no-system-fonts; do
  [[ $(cd "$work/$set" && ls -- *.png) == "$wanted" ]] ||
    fail "rendered with $set: $(cd "$work/$set" && ls -- *.png | tr '\n' ' '), approved: $(tr '\n' ' ' <<<"$wanted")"
done

failures=0
for file in $wanted; do
  for set in system-fonts no-system-fonts; do
    rendered=$work/$set/$file
    if [[ $(identify -format '%wx%h' "$rendered") != $(identify -format '%wx%h' "$approved/$file") ]]; then
      echo "FAIL: $file ($set): $(identify -format '%wx%h' "$rendered"), approved $(identify -format '%wx%h' "$approved/$file")" >&2
      failures=$((failures + 1))
      continue
    fi
    changed=$(compare -metric AE -fuzz "$fuzz" "$rendered" "$approved/$file" null: 2>&1 || true)
    if ! [[ $changed =~ ^[0-9]+$ ]] || ((changed > allowed)); then
      mkdir -p "$kept/$set"
      cp "$rendered" "$kept/$set/$file"
      compare -fuzz "$fuzz" "$rendered" "$approved/$file" "$kept/$set/${file%.png}-diff.png" 2>/dev/null || true
      echo "FAIL: $file ($set): $changed pixels differ from the approved image (at most $allowed); kept in $kept/$set" >&2
      failures=$((failures + 1))
    else
      echo "$file ($set): $changed pixels differ"
    fi
  done
done

((failures == 0)) || fail "$failures screens differ from their approved images"
echo "screens test passed"
