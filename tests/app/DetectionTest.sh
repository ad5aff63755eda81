#!/usr/bin/env bash
# The real program on a computer with a simulated board attached: it takes the board for its model
# while it shows the connect screen, and still closes cleanly.
set -euo pipefail

app=$1 close_window=$2 world_run=$3
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/xvfb.sh
source "$here/../support/xvfb.sh"

work=$(mktemp -d)
world_pid=
cleanup() {
  if [[ -n $world_pid ]]; then
    pkill -9 -P "$world_pid" 2>/dev/null || true
    kill -9 "$world_pid" 2>/dev/null || true
  fi
  stop_xvfb
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  [[ -f $work/app.out ]] && { echo "--- program output" >&2; tail -n 20 "$work/app.out" >&2; }
  exit 1
}

start_xvfb
"$close_window" --prepare
title="Sentrox Firmware Updater"

# board, then the line that names its model
while read -r board expected; do
  export HOME=$work/home-$board
  mkdir -p "$HOME"
  log_file=$HOME/Documents/Vantorel/sentrox-updater.log

  "$world_run" "$board" -- "$app" >"$work/app.out" 2>&1 &
  world_pid=$!
  # The program is the runner's child; its window, not the last board's, is the one to look at.
  app_pid=$(wait_for_child "$world_pid") || fail "$board: the runner started no program"
  window=$(wait_for_window "$title" "$app_pid") || fail "$board: no window"
  grep -q -F "} $expected" "$log_file" || fail "$board: the log does not say '$expected'"

  "$close_window" "$window" || fail "$board: could not press the close button"
  rc=0
  wait "$world_pid" || rc=$?
  world_pid=
  [[ $rc -eq 0 ]] || fail "$board: exit code $rc after closing the window"
  echo "$board: $expected"
done <<'BOARDS'
sentrox30 Product detected by BT Audio PID: Sentrox 30 (PID=0x0503)
sentrox60 Product detected by BT Audio PID: Sentrox 60 (PID=0x0501)
tovik-stage Product detected by Tovik USB Audio: Tovik Stage (0D8C:0033)
tovik-rim Product detected by Tovik USB Audio: Tovik Rim (7B3E:0251)
BOARDS

echo "detection test passed"
