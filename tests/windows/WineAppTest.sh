#!/usr/bin/env bash
# The Windows program under Wine on its own X server: one window titled with the product name at 375 x 667
# that shows the connect screen as approved for Windows (GDI draws text otherwise than FreeType), "[INFO ]"
# lines in the log under the user's Documents folder as Windows names it, a second start that brings the
# window forward and leaves with exit code 1, and a clean exit on Alt+F4.
#   WineAppTest.sh <exe> <approved connect image>
# With SENTROX_APPROVE=1 the screenshot is written as the approved image instead of held against it.
set -euo pipefail

exe=$1 approved_connect=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/program-test.sh
source "$here/../support/program-test.sh"
# shellcheck source=wine.sh
source "$here/wine.sh"

start_xvfb
start_wine_prefix
title="Sentrox Firmware Updater"
app=$(install_beside_tools "$exe")
log_file=$(documents_folder)/Vantorel/sentrox-updater.log

# An option runs instead of the window, with its output where the caller reads it.
# Text mode ends the line with CR LF.
version=$(timeout -k 5 60 wine "$app" --version 2>/dev/null | tr -d "\r") || fail "--version failed"
[[ $version == "Sentrox Firmware Updater 1.0.0.103" ]] || fail "--version says '$version'"

wine "$app" >"$work/first.out" 2>&1 &
app_pid=$!

# Wine's first start in a fresh prefix, beside the other Windows tests, can take longer than a native one.
window=$(wait_for_window "$title" "" 60) || fail "no window titled '$title'"
[[ $(wc -w <<<"$window") -eq 1 ]] || fail "more than one window: $window"

eval "$(xdotool getwindowgeometry --shell "$window")"
[[ $WIDTH -eq 375 && $HEIGHT -eq 667 ]] || fail "window is ${WIDTH} x ${HEIGHT}, not 375 x 667"
# Centred with its frame on the 1280 x 1024 screen: the title bar Windows puts above the content moves it
# down by half its height.
((X >= 452 && X <= 453 && Y >= 179 && Y <= 199)) || fail "window at ${X},${Y} is not centred"

# Wine shows the window before its first frame, and paints it in pieces: the screen counts once two
# screenshots in a row agree and hold the red "Next" pill.
previous=
for _ in $(seq 1 100); do
  import -window "$window" "$work/window.png" || fail "no screenshot of the window"
  red=$(convert "$work/window.png" -fill black +opaque 'rgb(224,32,32)' -fill white -opaque 'rgb(224,32,32)' \
    -format '%[fx:int(mean*w*h)]' info:)
  if ((red > 5000)) && [[ -n $previous ]] &&
    [[ $(compare -metric AE "$work/window.png" "$previous" null: 2>&1 || true) == 0 ]]; then
    break
  fi
  cp "$work/window.png" "$work/previous.png"
  previous=$work/previous.png
  sleep 0.1
done
((red > 5000)) || fail "only $red pixels of the red action button"
if [[ ${SENTROX_APPROVE:-} == 1 ]]; then
  cp "$work/window.png" "$approved_connect"
  echo "approved $approved_connect"
fi
differing=$(compare -metric AE -fuzz 3% "$work/window.png" "$approved_connect" null: 2>&1 || true)
echo "red pixels: $red, differing pixels: $differing"
((differing < 50)) || fail "the window differs from the connect screen in $differing pixels"

wait_for_file "$log_file" || fail "no log at $log_file"
grep -q -F '[INFO ]' "$log_file" || fail "no [INFO ] line in $log_file"
grep -q -F '} Sentrox Firmware Updater 1.0.0.103 starting' "$log_file" || fail "no start line in the log"

# A second start finds the first running: it brings that one's window forward, says so in the log and leaves
# with exit code 1, without a window of its own. The first instance is unchanged.
rc=0
timeout -k 5 60 wine "$app" >"$work/second.out" 2>&1 || rc=$?
[[ $rc -eq 1 ]] || fail "the second start ended with exit code $rc, not 1"
grep -q -F '} Sentrox Firmware Updater already runs on this computer (Global\Sentrox Firmware Updater is locked); this start ends' "$log_file" ||
  fail "the log does not say that a second start ended"
grep -q -F '} Its window is brought forward' "$log_file" || fail "the log does not say that the window came forward"
kill -0 "$app_pid" 2>/dev/null || fail "the first instance died"
windows=$(xdotool search --onlyvisible --name "^${title}\$" | wc -l)
[[ $windows -eq 1 ]] || fail "$windows windows after starting a second instance"
# Its own first line says when and where it ran, and the next that it ends; nothing else of a start follows.
[[ $(grep -c -F 'starting on' "$log_file") -eq 2 ]] || fail "not one start line for each start"
grep -A1 -F 'starting on' "$log_file" | tail -n 1 | grep -q -F 'already runs on this computer' ||
  fail "the second start did more than say that it ends"

close_with_alt_f4_and_expect_clean_exit "$window"
grep -q -F '} Sentrox Firmware Updater closed' "$log_file" || fail "no shut-down line in the log"

echo "wine app test passed"
