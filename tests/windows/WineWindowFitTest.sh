#!/usr/bin/env bash
# The Windows program under Wine on a 1280 x 688 work area (a 1920 x 1080 screen at 150 % above its task
# bar): its window fits below its title bar. Wine's desktop takes the work area from the X server's
# _NET_WORKAREA, here set on a 1280 x 720 screen; its title bar is Windows' own, drawn by no one under a
# bare X server, so the test asks room for one of at least 20 pixels above the window's content.
#   WineWindowFitTest.sh <exe>
set -euo pipefail

exe=$1
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/program-test.sh
source "$here/../support/program-test.sh"
# shellcheck source=wine.sh
source "$here/wine.sh"

start_xvfb 1280x720
xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA 0,0,1280,688
start_wine_prefix
title="Sentrox Firmware Updater"
app=$(install_beside_tools "$exe")

wine "$app" >"$work/app.out" 2>&1 &
app_pid=$!
# Wine's first start in a fresh prefix, beside the other Windows tests, can take longer than a native one.
window=$(wait_for_window "$title" "" 60) || fail "no window titled '$title'"
eval "$(xdotool getwindowgeometry --shell "$window")"
echo "window content at $X,$Y ${WIDTH}x${HEIGHT}"
((Y >= 20 && Y + HEIGHT <= 688 && X >= 0 && X + WIDTH <= 1280)) ||
  fail "the window's content at $X,$Y ${WIDTH}x${HEIGHT} leaves no title bar inside the work area 1280 x 688"

close_with_alt_f4_and_expect_clean_exit "$window"
echo "wine window fit test passed"
