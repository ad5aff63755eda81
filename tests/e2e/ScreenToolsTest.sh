#!/usr/bin/env bash
# The screen tools read the screens as rendered off screen, which are the window's own pixels: find-button
# puts the action button where the layout has it and finds none beside a spinner, and screen_text reads
# each screen's key phrase, one that wraps across lines on screen included; toast_shown finds the toast on
# its screen alone.
set -euo pipefail

find_button=$1 render_screens=$2
screens=$(mktemp -d)
trap 'rm -rf "$screens"' EXIT
"$render_screens" "$screens" >/dev/null 2>&1 || { echo "FAIL: the screens could not be rendered" >&2; exit 1; }
# shellcheck source=screen.sh
source "$(dirname "$0")/screen.sh"

# file | button centre, or "none" | a phrase on the screen
cases=(
  'connect.png|187 536|2. Connect your Sentrox to this computer using a USB-C cable, then press "Next."'
  'toast.png|187 536|Cannot detect the device!'
  'update-firmware.png|187 536|Make sure your Sentrox is powered on and connected via USB-C.'
  'enter-update-mode.png|187 536|Enter Firmware Update Mode'
  'failure-detail.png|187 536|E002: Cannot detect the device via USB'
  'failure-quit.png|187 536|E007: Device firmware is newer than this updater.'
  'firmware-updated.png|187 536|You can now unplug the USB-C cable, then press "Quit" to exit.'
  'unsupported-device.png|187 536|Unsupported Device'
  'ready-to-update.png|187 604|Version to install'
  'busy.png|none|Checking the Wireless Module ...'
  'updating.png|none|Please do not disconnect the USB-C cable, or turn off Sentrox or PC/Mac'
)

failures=0
for entry in "${cases[@]}"; do
  IFS='|' read -r file button phrase <<<"$entry"
  png=$screens/$file
  rc=0
  found=$("$find_button" "$png" 2>/dev/null) || rc=$?
  if [[ $button == none ]]; then
    [[ $rc -eq 1 ]] || { echo "FAIL: $file: button at '$found' (rc $rc), expected none" >&2; failures=$((failures + 1)); }
  else
    read -r want_x want_y <<<"$button"
    read -r x y <<<"$found"
    if [[ $rc -ne 0 ]] || ((${x:-0} - want_x > 3 || want_x - ${x:-0} > 3 || ${y:-0} - want_y > 3 || want_y - ${y:-0} > 3)); then
      echo "FAIL: $file: button at '$found' (rc $rc), expected about $button" >&2
      failures=$((failures + 1))
    fi
  fi

  text=$(screen_text "$png")
  if [[ $text != *"$phrase"* ]]; then
    echo "FAIL: $file: no \"$phrase\" in: $text" >&2
    failures=$((failures + 1))
  fi
  echo "$file: button ${found:-none}"
done

# The toast is told by its panel, on its own screen only, and read from its place.
for entry in "${cases[@]}"; do
  file=${entry%%|*}
  shown=no
  toast_shown "$screens/$file" && shown=yes
  want=no
  [[ $file == toast.png ]] && want=yes
  [[ $shown == "$want" ]] || { echo "FAIL: $file: toast shown: $shown" >&2; failures=$((failures + 1)); }
done
toast=$(screen_lines_in "$screens/toast.png" "$toast_area")
[[ $toast == "Cannot detect the device!" ]] || { echo "FAIL: the toast read as \"$toast\"" >&2; failures=$((failures + 1)); }

((failures == 0)) || { echo "$failures failures" >&2; exit 1; }
echo "screen tools test passed"
