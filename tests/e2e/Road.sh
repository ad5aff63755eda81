#!/usr/bin/env bash
# One road of the real program through a simulated device, driven as a user drives it: it reads the screen
# (a screenshot, by OCR), presses the red action button where it finds it, and puts the board into DFU
# mode by hand when the instructions ask for it; then it checks the log.
#   Road.sh ROAD APP SIMULATOR FIND_BUTTON CLOSE_WINDOW
# With E2E_SCREENS_DIR set, the screenshots a road names are copied there (tools/capture-screens.sh); with
# E2E_FAILED_SCREEN set, the screen a failed road last showed is kept under that name.
set -euo pipefail

road=$1 app=$2 simulator=$3 close_window=$5
export FIND_BUTTON=$4
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=../support/program-test.sh
source "$here/../support/program-test.sh"
# shellcheck source=screen.sh
source "$here/screen.sh"

start_xvfb
"$close_window" --prepare
export HOME=$work/home
mkdir -p "$HOME" "$work/shots"
log_file=$HOME/Documents/Vantorel/sentrox-updater.log
title="Sentrox Firmware Updater"
window=""

# Starts the program on the simulated computer; the arguments are tools/simulate.sh's.
simulate() {
  "$root/tools/simulate.sh" --app "$app" --simulator "$simulator" --folder "$work/app" "$@" >"$work/app.out" 2>&1 &
  app_pid=$! # the simulator, once the script has set up the folder
  local program
  program=$(wait_for_child "$app_pid" "^$work/app/sentrox-firmware-updater") || fail "the simulator started no program"
  window=$(wait_for_window "$title" "$program") || fail "no window"
}

# Waits for a screen that shows the text; the screenshot is kept under the name given.
see() {
  local text=$1 timeout=${2:-20} name=${3:-}
  local shot=$work/shots/${name:-last}.png
  if ! wait_for_screen "$window" "$text" "$timeout" "$shot"; then
    [[ -z ${E2E_FAILED_SCREEN:-} ]] || shoot "$window" "$E2E_FAILED_SCREEN" || true
    fail "the screen never said \"$text\""
  fi
  if [[ -n $name && -n ${E2E_SCREENS_DIR:-} ]]; then
    cp "$shot" "$E2E_SCREENS_DIR/$name.png"
  fi
  echo "$road: saw \"$text\""
}

press() {
  click_action "$window" || fail "no action button to press"
}

# The user's hands put the board into DFU mode, as the instructions on the screen say.
hands() {
  kill -USR1 "$app_pid"
}

logged() {
  grep -q -F -- "$1" "$log_file" || fail "the log does not say \"$1\""
}

not_logged() {
  ! grep -q -F -- "$1" "$log_file" || fail "the log says \"$1\""
}

# The program ends by itself within the seconds given, with exit code 0, and nothing is left of it.
ends_cleanly() {
  local seconds=$1 rc=0
  for _ in $(seq 1 $((seconds * 20))); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.05
  done
  kill -0 "$app_pid" 2>/dev/null && fail "the program still runs ${seconds} s later"
  wait "$app_pid" || rc=$?
  app_pid=
  [[ $rc -eq 0 ]] || fail "exit code $rc"
  ! grep -q -E "runtime error|Sanitizer|Segmentation|Aborted" "$work/app.out" || fail "the program reported a fault"
}

connect_screen() {
  see "Plug in the power cord and turn on your $1" 20 "${2:-}"
}

# From the connect screen through the wireless module's write to the second stage's first screen.
module_stage() {
  local model=$1 shots=${2:-}
  connect_screen "$model" "${shots:+connect}"
  press
  see "Version to install 1.0.6" 30 "${shots:+ready-to-update}"
  press
  see "Please do not disconnect the USB-C cable" 20 "${shots:+updating}"
  see "Make sure your $model is powered on and connected via USB-C." 30 "${shots:+update-firmware}"
}

firmware_stage() {
  see "Version to install 1.0.14" 40 "${1:+ready-firmware}"
  press
  see "Firmware updated. You can now unplug the USB-C cable" 30 "${1:+firmware-updated}"
  logged "File downloaded successfully"
  logged "setProgressPercent pct=100"
}

sentrox_updated() {
  local model=$1 slug=$2 shots=${3:-}
  simulate --model "$slug" --tool-pause 1
  module_stage "$model" "$shots"
  press
  see "Entering firmware update mode ..." 20 "${shots:+busy}"
  firmware_stage "$shots"
  logged "CDC: MCU version = 1.0.12"
  logged "DFU device found with driver installed"
  logged "Hash of data verified."
  press # "Quit"
  ends_cleanly 5
}

# Up to the failure screen of the second stage's detection, the enter-DFU step, or the driver check.
to_second_stage() {
  simulate "$@"
  module_stage "Sentrox 30"
  press
}

case $road in
  Sentrox30Updated) sentrox_updated "Sentrox 30" sentrox-30 shots ;;
  Sentrox60Updated) sentrox_updated "Sentrox 60" sentrox-60 ;;

  TovikByHand)
    simulate --model tovik-duo
    module_stage "Tovik Duo"
    press
    see "Hold the power button and pair button of Tovik Duo until the power button blinks red."
    hands
    press
    firmware_stage
    not_logged "CDC:"
    ;;

  E001NothingAttached)
    simulate --fault no-device
    connect_screen "Sentrox"
    press
    see "Cannot detect the device!" 20 # the toast over the failure screen
    see "E001: Cannot detect wireless module"
    logged "device model not identified"
    ;;

  E001ModuleSilent)
    simulate --fault module-silent
    connect_screen "Sentrox 30"
    press
    see "E001: Cannot detect wireless module"
    logged "No serial data received"
    ;;

  E002SilentControlPort)
    to_second_stage --fault silent-control-port
    see "Cannot detect the device via USB!" 30
    see "E002: Cannot detect the device via USB"
    logged "CDC: failed to query MCU version"
    ;;

  E003Retry)
    simulate --fault esp-write-fails
    connect_screen "Sentrox 30"
    press
    see "Version to install 1.0.6" 30
    press
    see "Failed to update wireless module!" 30
    see "E003: Failed to update wireless module"
    press # "Retry"
    see "Version to install 1.0.6"
    logged "The chip stopped responding"
    ;;

  E006Retry)
    to_second_stage --fault dfu-write-fails
    see "Version to install 1.0.14" 40
    press
    see "Failed to update firmware!" 30
    see "E006: Failed to update firmware"
    press # "Retry"
    see "Version to install 1.0.14"
    logged "Error during download"
    ;;

  E007Quit)
    simulate --device-mcu 1.1.0
    connect_screen "Sentrox 30"
    press
    see "E007: Device firmware is newer than this updater"
    press # "Quit"
    ends_cleanly 5
    logged "MCU downgrade detected"
    ;;

  ManualFallback)
    to_second_stage --fault dfu-not-acked
    see "Failed to automatically enter firmware update mode!" 30
    see "Power off the Sentrox 30. Then power it on while holding the PAIR button"
    logged "CDC: enterDfuMode failed"
    hands
    press
    firmware_stage
    ;;

  DriverInstalled)
    real_rule=/etc/udev/rules.d/70-sentrox-firmware-updater-7b3e-0504.rules
    [[ ! -e $real_rule ]] || fail "$real_rule is there before the road"
    to_second_stage --fault driver-missing
    firmware_stage
    logged "DFU device present, needs driver installation"
    logged "WinUSB driver installed successfully"
    [[ -f $work/app/rules.d/${real_rule##*/} ]] || fail "no access rule in the simulation"
    [[ ! -e $real_rule ]] || fail "the simulation wrote $real_rule"
    ;;

  E005AfterSwitchedOffWindow)
    to_second_stage --fault dfu-never-appears
    pressed_at=$SECONDS
    see "Cannot detect the device!" 40
    # The board went dark on the DFU command: no module, no DFU device, so the window is 15 s.
    ((SECONDS - pressed_at >= 15)) || fail "E005 came $((SECONDS - pressed_at)) s after the DFU step, before the window closed"
    see "E005: Cannot detect DFU device"
    logged "Device not detected: no ESP32 and no DFU device (not powered on)"
    ;;

  E005AfterDfuWindow)
    to_second_stage --fault dfu-ignored
    see "Cannot detect the device!" 150
    see "E005: Cannot detect DFU device"
    logged "Powered on but no DFU device appeared within the window"
    ;;

  E004AfterDriverScans)
    to_second_stage --fault driver-missing --fault driver-install-fails
    see "Failed to install USB driver!" 240
    see "E004: Failed to install USB driver"
    logged "No DFU device (VID:7B3E) found needing driver after 180 retries"
    ;;

  ClosedDuringModuleWrite)
    simulate --tool-pause 4
    connect_screen "Sentrox 30"
    press
    see "Version to install 1.0.6" 30
    press
    see "Please do not disconnect the USB-C cable"
    "$close_window" "$window" || fail "could not press the close button"
    ends_cleanly 2
    ;;

  *) fail "unknown road $road" ;;
esac

if [[ -n $app_pid ]]; then
  close_and_expect_clean_exit "$close_window" "$window" "$road: "
fi
echo "$road: passed"
