#!/usr/bin/env bash
# The real program on a computer with a simulated board attached: it takes the board for its model
# while it shows the connect screen, and still closes cleanly.
set -euo pipefail

app=$1 close_window=$2 simulator=$3
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/program-test.sh
source "$here/../support/program-test.sh"

start_xvfb
"$close_window" --prepare
title="Sentrox Firmware Updater"

# board, then the line that names its model
while read -r board expected; do
  export HOME=$work/home-$board
  mkdir -p "$HOME"
  log_file=$HOME/Documents/Vantorel/sentrox-updater.log

  "$simulator" "$board" -- "$app" >"$work/app.out" 2>&1 &
  app_pid=$!
  # The program is the simulator's child; its window, not the last board's, is the one to look at.
  program_pid=$(wait_for_child "$app_pid") || fail "$board: the simulator started no program"
  window=$(wait_for_window "$title" "$program_pid") || fail "$board: no window"
  grep -q -F "} $expected" "$log_file" || fail "$board: the log does not say '$expected'"

  close_and_expect_clean_exit "$close_window" "$window" "$board: "
  echo "$board: $expected"
done <<'BOARDS'
sentrox-30 Product detected by BT Audio PID: Sentrox 30 (PID=0x0503)
sentrox-60 Product detected by BT Audio PID: Sentrox 60 (PID=0x0501)
tovik-stage Product detected by Tovik USB Audio: Tovik Stage (0D8C:0033)
tovik-rim Product detected by Tovik USB Audio: Tovik Rim (7B3E:0251)
BOARDS

echo "detection test passed"
