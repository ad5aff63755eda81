#!/usr/bin/env bash
# The real program under its own X server: one window titled with the product name at 375 x 667 that
# shows the connect screen, "[INFO ]" lines in the Documents log, a second start that says in a message
# of its own and in the log that the program already runs and leaves once the message is dismissed, and a
# clean exit when the close button is pressed.
set -euo pipefail

app=$1 close_window=$2 approved_connect=$3
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/program-test.sh
source "$here/../support/program-test.sh"
# shellcheck source=../e2e/screen.sh
source "$here/../e2e/screen.sh"

start_xvfb
"$close_window" --prepare
export HOME=$work/home
mkdir -p "$HOME"
log_file=$HOME/Documents/Vantorel/sentrox-updater.log
title="Sentrox Firmware Updater"

"$app" >"$work/first.out" 2>&1 &
app_pid=$!

if ! window=$(wait_for_window "$title" "$app_pid"); then
  kill -0 "$app_pid" 2>/dev/null || fail "the program ended without a window (is another instance running?)"
  fail "no window titled '$title'"
fi
[[ $(wc -w <<<"$window") -eq 1 ]] || fail "more than one window: $window"
[[ $(xdotool getwindowname "$window") == "$title" ]] || fail "wrong title"

eval "$(xdotool getwindowgeometry --shell "$window")"
[[ $WIDTH -eq 375 && $HEIGHT -eq 667 ]] || fail "window is ${WIDTH} x ${HEIGHT}, not 375 x 667"
# Centred on the 1280 x 1024 screen of the private server.
((X >= 452 && X <= 453 && Y >= 178 && Y <= 179)) || fail "window at ${X},${Y} is not centred"

# The window shows the connect screen as it was approved (docs/screens/rendered): Roboto text, the red
# "Next" pill and the "Help Center" link over the picture. A loaded machine may show the window some
# time before its first frame.
for _ in $(seq 1 100); do
  import -window "$window" "$work/window.png" || fail "no screenshot of the window"
  red=$(convert "$work/window.png" -fill black +opaque 'rgb(224,32,32)' -fill white -opaque 'rgb(224,32,32)' \
    -format '%[fx:int(mean*w*h)]' info:)
  ((red > 5000)) && break
  sleep 0.1
done
((red > 5000)) || fail "only $red pixels of the red action button"
differing=$(compare -metric AE -fuzz 3% "$work/window.png" "$approved_connect" null: 2>&1 || true)
echo "red pixels: $red, differing pixels: $differing"
((differing < 50)) || fail "the window differs from the connect screen in $differing pixels"

grep -q -F '[INFO ]' "$log_file" || fail "no [INFO ] line in $log_file"
grep -q -F '} Sentrox Firmware Updater 1.0.0.103 starting' "$log_file" || fail "no start line in the log"

# A second start of the same user finds the first running: it says so in a message window of its own and
# in the log, opens no window of the program, and leaves with exit code 1 once the message is dismissed. The
# first instance is unchanged. Under LeakSanitizer (the sanitizer build) what Xlib allocated for the message
# is held by X libraries that JUCE unloads as the program ends, before the leak check, which then cannot see
# it held; with unloading made a no-op the check finds nothing, so it is off for that one process.
ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 "$app" >"$work/second.out" 2>&1 &
second_pid=$!
message=$(wait_for_window "$title" "$second_pid") || fail "the second start showed no message"
wait_for_screen "$message" "Sentrox Firmware Updater is already running." 20 "$work/message.png" ||
  fail "the second start's message says: $(screen_text "$work/message.png")"
grep -q -F "} Sentrox Firmware Updater already runs for this user ($XDG_RUNTIME_DIR/sentrox-firmware-updater.lock is locked); this start ends" "$log_file" ||
  fail "the log does not say that a second start ended"
# Its own first line says when and where it ran, and the next that it ends; nothing else of a start follows.
[[ $(grep -c -F 'starting on' "$log_file") -eq 2 ]] || fail "not one start line for each start"
grep -A1 -F 'starting on' "$log_file" | tail -n 1 | grep -q -F 'already runs for this user' ||
  fail "the second start did more than say that it ends"
"$close_window" "$message" || fail "could not dismiss the second start's message"
rc=0
timeout -k 5 30 tail --pid "$second_pid" -f /dev/null || fail "the second start still runs after its message"
wait "$second_pid" || rc=$?
[[ $rc -eq 1 ]] || fail "the second start ended with exit code $rc, not 1"
kill -0 "$app_pid" 2>/dev/null || fail "the first instance died"
windows=$(xdotool search --onlyvisible --name "^${title}\$" | wc -l)
[[ $windows -eq 1 ]] || fail "$windows windows after the second start"

close_and_expect_clean_exit "$close_window" "$window"
tail -n 1 "$log_file" | grep -q -F '} Sentrox Firmware Updater closed; outcome: none shown' ||
  fail "the last line is not the shut-down line with its outcome"

echo "app test passed"
