#!/usr/bin/env bash
# The real program under its own X server: one window titled with the product name at 375 x 667 that
# shows the connect screen, "[INFO ]" lines in the Documents log, a second start that brings that window
# forward and leaves, a clean exit when the close button is pressed, and a start beside a holder of the lock
# without a window that says in a message of its own that the program already runs.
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

# A second start of the same user finds the first running and brings its window forward, here one that was
# hidden as a minimised one is: it opens no window of its own, says so in the log, and leaves with exit code 1.
# The first instance is unchanged.
lock_file=$XDG_RUNTIME_DIR/sentrox-firmware-updater.lock
xdotool windowunmap --sync "$window"
rc=0
timeout -k 5 30 "$app" >"$work/second.out" 2>&1 || rc=$?
[[ $rc -eq 1 ]] || fail "the second start ended with exit code $rc, not 1"
grep -q -F "} Sentrox Firmware Updater already runs for this user ($lock_file is locked); this start ends" "$log_file" ||
  fail "the log does not say that a second start ended"
grep -q -F '} Its window is brought forward' "$log_file" || fail "the log does not say that the window came forward"
[[ $(wait_for_window "$title" "$app_pid") == "$window" ]] || fail "the first instance's window did not come back"
# Its own first line says when and where it ran, and the next that it ends; nothing else of a start follows.
[[ $(grep -c -F 'starting on' "$log_file") -eq 2 ]] || fail "not one start line for each start"
grep -A1 -F 'starting on' "$log_file" | tail -n 1 | grep -q -F 'already runs for this user' ||
  fail "the second start did more than say that it ends"
kill -0 "$app_pid" 2>/dev/null || fail "the first instance died"
windows=$(xdotool search --onlyvisible --name "^${title}\$" | wc -l)
[[ $windows -eq 1 ]] || fail "$windows windows after the second start"

close_and_expect_clean_exit "$close_window" "$window"
tail -n 1 "$log_file" | grep -q -F '} Sentrox Firmware Updater closed; outcome: none shown' ||
  fail "the last line is not the shut-down line with its outcome"

# A start while the lock is held by a process without a window, as by the program finishing an update after
# its window was closed, says in a message window of its own that the program already runs, and leaves with
# exit code 1 once the message is dismissed. Under LeakSanitizer (the sanitizer build) what Xlib allocated for
# the message is held by X libraries that JUCE unloads as the program ends, before the leak check, which then
# cannot see it held; with unloading made a no-op the check finds nothing, so it is off for that one process.
# shellcheck disable=SC2016 # the holder's own id, as the program notes its own
flock --no-fork "$lock_file" sh -c 'echo $$ >"$0" && exec sleep 60' "$lock_file" >/dev/null 2>&1 &
holder=$!
for _ in $(seq 1 200); do
  flock -n "$lock_file" true || break
  sleep 0.05
done
! flock -n "$lock_file" true || fail "the stand-in holder did not take the lock"
ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 "$app" >"$work/third.out" 2>&1 &
app_pid=$!
message=$(wait_for_window "$title" "$app_pid") || fail "the start beside a windowless holder showed no message"
wait_for_screen "$message" "Sentrox Firmware Updater is already running." 20 "$work/message.png" ||
  fail "the message says: $(screen_text "$work/message.png")"
# The message's icon stands whole inside it: none of its colour within 4 pixels of an edge.
icon=$(convert "$work/message.png" -fuzz 8% -fill black +opaque 'rgb(22,100,107)' -fill white \
  -opaque 'rgb(22,100,107)' -format '%@' info:)
read -r icon_w icon_h icon_x icon_y <<<"$(tr 'x+' '  ' <<<"$icon")"
read -r message_w message_h <<<"$(identify -format '%w %h' "$work/message.png")"
((icon_w > 20 && icon_x >= 4 && icon_y >= 4 && icon_x + icon_w <= message_w - 4 &&
  icon_y + icon_h <= message_h - 4)) || fail "the message's icon at $icon is cut by its edge"
"$close_window" "$message" || fail "could not dismiss the message"
rc=0
timeout -k 5 30 tail --pid "$app_pid" -f /dev/null || fail "the start still runs after its message"
wait "$app_pid" || rc=$?
app_pid=
[[ $rc -eq 1 ]] || fail "the start beside a windowless holder ended with exit code $rc, not 1"
kill "$holder"

echo "app test passed"
