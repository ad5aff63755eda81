#!/usr/bin/env bash
# The Win32 serial-port layer under Wine against a board on a pseudo-terminal mapped to COM5.
#   WineSerialPortTest.sh <test exe>
set -euo pipefail

tests=$1
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/program-test.sh
source "$here/../support/program-test.sh"
# shellcheck source=wine.sh
source "$here/wine.sh"

start_wine_prefix
export DISPLAY=no-display SENTROX_TEST_PORT=COM5
board_pid=

# Starts a board and maps COM5 to its line; Wine reads its ports when its server starts.
start_board() {
  export SENTROX_TEST_RECORD=$work/requests-$1
  coproc BOARD { exec python3 "$here/pty-board.py" "$SENTROX_TEST_RECORD"; }
  board_pid=$BOARD_PID
  read -r -t 10 line <&"${BOARD[0]}" || fail "the board did not start"
  wine reg add 'HKLM\Software\Wine\Ports' /v COM5 /d "$line" /f >/dev/null 2>&1 || fail "COM5 not mapped"
  timeout 30 wineserver -k >/dev/null 2>&1 || true
  # A server started by the test program would write its objects into the test's output as it ends.
  wineserver >/dev/null 2>&1
}

stop_board() {
  [[ -n $board_pid ]] || return 0
  kill "$board_pid" 2>/dev/null || true
  wait "$board_pid" 2>/dev/null || true
  board_pid=
}
# A failing test leaves the board running, which holds the test's output open.
trap 'stop_board; end_wine; cleanup' EXIT

start_board steady
timeout -k 5 120 wine "$tests" --gtest_brief=1 || fail "the serial port's tests"
stop_board
echo "wine serial port test passed"
