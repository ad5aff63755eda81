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

# Starts the program on the simulated computer; the arguments are tools/simulate.sh's. A write's progress
# lines come a second apart unless a road says otherwise, so that its screen is there long enough to be
# read on a busy machine.
simulate() {
  "$root/tools/simulate.sh" --app "$app" --simulator "$simulator" --folder "$work/app" --tool-pause 1 "$@" \
    >"$work/app.out" 2>&1 &
  app_pid=$! # the simulator, once the script has set up the folder
  program_pid=$(wait_for_child "$app_pid" "^$work/app/sentrox-firmware-updater") || fail "the simulator started no program"
  window=$(wait_for_window "$title" "$program_pid") || fail "no window"
}

# The close button ends the program, and the simulator (simulate --starts 2) starts it again on the same
# computer, as a user does: the new program's window.
start_again() {
  local first=$program_pid
  "$close_window" "$window" || fail "could not press the close button"
  for _ in $(seq 1 600); do
    has_ended "$first" && break
    sleep 0.05
  done
  has_ended "$first" || fail "the first program still runs 30 s after its close button was pressed"
  for _ in $(seq 1 200); do
    program_pid=$(wait_for_child "$app_pid" "^$work/app/sentrox-firmware-updater") || fail "the simulator started no program again"
    [[ $program_pid != "$first" ]] && break
    sleep 0.05
  done
  [[ $program_pid != "$first" ]] || fail "the program was not started again"
  window=$(wait_for_window "$title" "$program_pid") || fail "no window after the new start"
}

# Waits for a screen that shows the text; the screenshot is kept under the name given.
# keep_screen SHOT NAME: the screenshot under that name where screens are kept; no name, nothing kept.
keep_screen() {
  [[ -z $2 || -z ${E2E_SCREENS_DIR:-} ]] || cp "$1" "$E2E_SCREENS_DIR/$2.png"
}

see() {
  local text=$1 timeout=${2:-20} name=${3:-}
  local shot=$work/shots/${name:-last}.png
  if ! wait_for_screen "$window" "$text" "$timeout" "$shot"; then
    [[ -z ${E2E_FAILED_SCREEN:-} ]] || shoot "$window" "$E2E_FAILED_SCREEN" || true
    fail "the screen never said \"$text\""
  fi
  keep_screen "$shot" "$name"
  echo "$road: saw \"$text\""
}

# The toast, seen while it stands (wait_for_toast).
see_toast() {
  local text=$1 timeout=${2:-20}
  if ! wait_for_toast "$window" "$text" "$timeout"; then
    [[ -z ${E2E_FAILED_SCREEN:-} ]] || shoot "$window" "$E2E_FAILED_SCREEN" || true
    fail "the toast never said \"$text\""
  fi
  echo "$road: saw the toast \"$text\""
}

# The updating screen stands only while a tool writes, a few seconds, and a busy screen as briefly; reading
# a screenshot can take as long on a loaded machine: from the press on, the window is recorded
# (record_screen) and the frames are read afterwards, in order, where the screen's subtitle (its text and
# the percentage) or the busy screen's caption stands.
subtitle_area=295x100+40+491 caption_area=305x34+35+340 recordings=0

record_update() {
  recording=$work/shots/recording-$((recordings += 1)) next_frame=0
  record_screen "$window" "$recording" >/dev/null 2>&1 &
  recorder=$!
}

end_recording() {
  touch "$recording/stop"
  wait "$recorder" || true
}

# Reads the recorded frames on from the last one read until a subtitle matches the extended regular
# expression, written without blanks: the reading's blanks are dropped too, since OCR may break "USB-C" or
# "42%" where the label wraps. Its groups are left in BASH_REMATCH, the frame in `matched_frame`, and the
# next reading begins at that frame. Fails, saying what, when no frame taken within the seconds given of
# the first one read matched.
see_recorded() {
  local pattern=$1 timeout=$2 what=$3 area=${4:-$subtitle_area} frame stamp deadline="" sum last="" seen="" said=""
  while :; do
    frame=$recording/$next_frame.png
    if [[ ! -e $frame ]]; then
      # The recorder names its last frame before it says it is done.
      [[ -e $recording/done && ! -e $frame ]] && break
      sleep 0.05
      continue
    fi
    stamp=$(stat -c %Y "$frame")
    deadline=${deadline:-$((stamp + timeout))}
    ((stamp <= deadline)) || break
    # The spinner turns in every frame; the subtitle changes only with the text.
    sum=$(convert "$frame" -crop "$area" +repage rgb:- | md5sum)
    if [[ $sum != "$last" ]]; then
      last=$sum
      seen=$(screen_lines_in "$frame" "$area")
      said=${seen:-$said}
      if [[ ${seen//[[:space:]]/} =~ $pattern ]]; then
        matched_frame=$frame
        return 0
      fi
    fi
    next_frame=$((next_frame + 1))
  done
  [[ -z ${E2E_FAILED_SCREEN:-} || ! -e ${frame:-} ]] || cp "$frame" "$E2E_FAILED_SCREEN" || true
  fail "the screen never $what; there it last said: ${said:-nothing}"
}

# The recorded busy screen's caption, the frame kept under the name given; the recording ends there.
see_busy() {
  local caption=$1 name=${2:-}
  see_recorded "${caption// /}" 20 "said \"$caption\"" "$caption_area"
  echo "$road: saw \"$caption\""
  keep_screen "$matched_frame" "$name"
  end_recording
}

# The recorded updating screen asks the user to keep the device connected and then shows one of the
# percentages the tool printed (the esptool stand-in prints its own a step apart), given as an alternation
# such as "12|37|62"; the first frame that asked is kept under the name given.
see_update_progress() {
  local percents=$1 name=${2:-} asks="Please do not disconnect the USB-C cable"
  see_recorded "${asks// /}" 20 "said \"$asks\""
  echo "$road: saw \"$asks\""
  keep_screen "$matched_frame" "$name"
  see_recorded "(^|[^0-9])($percents)%" 30 "showed a percentage of $percents"
  echo "$road: saw ${BASH_REMATCH[2]}%"
  end_recording
}

# The version the ready screen shows, read from the value's own place below its caption, so that nothing
# else on the screen can stand in for it.
version_shown() {
  local shot=$work/shots/last.png # the screenshot that showed the ready screen
  [[ -z ${E2E_FAILED_SCREEN:-} ]] || cp "$shot" "$E2E_FAILED_SCREEN"
  screen_text_in "$shot" 295x25+40+431
}

press() {
  click_action "$window" || fail "no action button to press"
}

# The user's hands put the board into DFU mode, as the instructions on the screen say.
hands() {
  kill -USR1 "$app_pid"
}

# Waits until the simulator's output holds the text, for at most the seconds given.
simulator_says() {
  local text=$1 seconds=$2
  for _ in $(seq 1 $((seconds * 20))); do
    grep -q -F -- "$text" "$work/app.out" && return 0
    sleep 0.05
  done
  return 1
}

logged() {
  grep -q -F -- "$1" "$log_file" || fail "the log does not say \"$1\""
}

not_logged() {
  [[ -f $log_file ]] || fail "no log at $log_file"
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

# Closes the window while a tool writes. The window goes at once; the program lives on without it until
# the run has ended, and only then ends, within the runner's budget (120 s, its kill and its drain). With
# "second-start", a second start meanwhile finds the lock still held and says so, and a SIGTERM then (a
# `kill`) changes nothing.
closed_during_write() {
  local closed_at
  "$close_window" "$window" || fail "could not press the close button"
  closed_at=$SECONDS
  for _ in $(seq 1 100); do
    _screen_window_exists "$window" || break
    sleep 0.05
  done
  ! _screen_window_exists "$window" || fail "the window still stands 5 s after the close"
  if [[ ${1:-} == second-start ]]; then
    # Without the leak check, as tests/app/AppTest.sh says why.
    ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 "$work/app/sentrox-firmware-updater" >"$work/second.out" 2>&1 &
    local second=$! message
    message=$(wait_for_window "$title" "$second") || fail "a second start after the close showed no message"
    "$close_window" "$message" || fail "could not dismiss the second start's message"
    wait "$second" || true
    logged "} Sentrox Firmware Updater already runs for this user"
    echo "$road: a second start after the close was refused"
    kill -TERM "$program_pid"
  fi
  ends_cleanly 130
  echo "$road: ended $((SECONDS - closed_at)) s after the close"
  # The simulator says so when the program ended before a process it started.
  ! grep -q -F "of its processes still run" "$work/app.out" || fail "the program ended before the tool it ran"
}

# The log's end after closed_during_write, in this order: the wait begun at the close, the run's last line
# (the one given), the wait's end, the program's.
waited_for_the_run() {
  local last_line=$1 waiting ran ended closed
  waiting=$(last_logged_at "} Window closed while a tool runs: waiting for it to end, at most 129 s")
  ran=$(last_logged_at "$last_line")
  ended=$(last_logged_at "} The tool run has ended")
  closed=$(last_logged_at "} Sentrox Firmware Updater closed")
  ((waiting > 0 && waiting < ran && ran < ended && ended < closed)) ||
    fail "the log's wait ($waiting), run's end ($ran), wait's end ($ended) and close ($closed) are not in order"
}

# The number of the last line of the log that holds the text; 0 when none does.
last_logged_at() {
  grep -n -F -- "$1" "$log_file" | tail -n 1 | cut -d: -f1 | grep . || echo 0
}

connect_screen() {
  see "Plug in the power cord and turn on your $1" 20 "${2:-}"
}

# From the connect screen to the wireless module's write, begun; the screenshots are kept where asked, and
# with a third argument the write's screen is recorded from the press on.
start_module_write() {
  local model=${1:-Sentrox 30} shots=${2:-}
  connect_screen "$model" "${shots:+connect}"
  press
  see "Version to install 1.0.6" 30 "${shots:+ready-to-update}"
  press
  [[ -z ${3:-} ]] || record_update
}

# From the connect screen through the wireless module's write to the second stage's first screen.
module_stage() {
  local model=$1 shots=${2:-}
  start_module_write "$model" "$shots" record
  see_update_progress "12|37|62|88|100" "${shots:+updating}"
  see "Make sure your $model is powered on and connected via USB-C." 30 "${shots:+update-firmware}"
}

# The DFU-mode device's flash holds the package's main firmware byte for byte, erased beyond it.
flash_holds_the_image() {
  local image flash=$work/app/dfu-flash.bin size
  image=$(ls "$work/app/Images"/*/*.bin) || fail "no main firmware image in the package"
  size=$(stat -c %s "$image")
  cmp -s -n "$size" "$image" "$flash" || fail "the DFU device's flash does not hold $image"
  [[ -z $(tail -c +$((size + 1)) "$flash" | tr -d '\377' | head -c 1) ]] || fail "the flash is not erased beyond the image"
}

firmware_stage() {
  see "Version to install 1.0.14" 40 "${1:+ready-firmware}"
  press
  record_update
  # The real tool's own percentages, whichever of them a frame caught: not the 0 % the screen starts at.
  see_update_progress "[1-9][0-9]?|100"
  see "Firmware updated. You can now unplug the USB-C cable" 30 "${1:+firmware-updated}"
  # The real tool's own lines, from its run against the DFU-mode device.
  logged "Device returned transfer size 2048"
  logged "File downloaded successfully"
  logged "setProgressPercent pct=100"
  flash_holds_the_image
}

# The module's flash holds each image of the package at its offset, byte for byte.
module_written() {
  local slug=$1 flash=$work/app/esptool.flash image offset
  [[ -f $flash ]] || fail "nothing was written to the module"
  for image in bootloader.bin:0x0 partition-table.bin:0x8000 ota_data_initial.bin:0xd000 esp32-fw.bin:0x10000; do
    offset=${image#*:} image=$work/app/Images/$slug/ESP32bin/${image%%:*}
    cmp -s -n "$(stat -c %s "$image")" -i "0:$((offset))" "$image" "$flash" ||
      fail "the module's flash does not hold ${image##*/} at $offset"
  done
}

# A Sentrox 30 left in DFU mode, found from the connect screen: the prompt says the last update did not
# finish, the main firmware is written again, and once the board runs it the module is written where it may be
# older ("written") and left alone where it runs the package's version ("current").
recovered() {
  local module=$1
  connect_screen "Sentrox"
  press
  see "Your Sentrox 30 is in firmware update mode" 30
  logged "Product detected by DFU identity: Sentrox 30 (7B3E:0504)"
  press
  see "Version to install 1.0.14" 40
  press
  record_update
  see_update_progress "[1-9][0-9]?|100"
  if [[ $module == written ]]; then
    see "Version to install 1.0.6" 40
    press
    record_update
    see_update_progress "12|37|62|88|100"
  fi
  see "Firmware updated. You can now unplug the USB-C cable" 40
  flash_holds_the_image
  grep -q "Sentrox 30 on port 1 left DFU mode" "$work/app.out" || fail "the board never left DFU mode"
  not_logged "MCU downgrade detected"
  not_logged "CDC: no device found"
}

# The healthy road of a Sentrox model; further arguments go to the simulator.
sentrox_updated() {
  local model=$1 slug=$2 shots=${3:-}
  shift 3
  simulate --model "$slug" "$@"
  module_stage "$model" "$shots"
  module_written "$slug"
  record_update
  press
  see_busy "Entering firmware update mode ..." "${shots:+busy}"
  firmware_stage "$shots"
  logged "CDC: MCU version = 1.0.12"
  logged "DFU device found with driver installed"
  logged "Hash of data verified."
  logged "$model runs main firmware 1.0.14 and wireless module 1.0.6 after its update"
  press # "Quit"
  ends_cleanly 5
  # What a support person needs: when, what and where it ran, with which package, and how it ended; the file
  # is its user's alone.
  head -n 1 "$log_file" | grep -Eq '^\[INFO \]\{RunLog\.cpp:[0-9]+\} Sentrox Firmware Updater [0-9.]+ starting on [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} [+-][0-9]{2}:[0-9]{2}, .*Linux [0-9]' ||
    fail "the first line is not the start line: $(head -n 1 "$log_file")"
  logged "Firmware package for the $model: main firmware 1.0.14"
  [[ $(grep -c -F "Firmware package for the " "$log_file") -eq 1 ]] || fail "the package's versions not said once"
  # The outcome with what the board itself reported once it ran again.
  logged "Outcome: Firmware Updated (the board "
  tail -n 1 "$log_file" | grep -qF "} Sentrox Firmware Updater closed; outcome: Firmware Updated (the board " ||
    fail "the last line is not the outcome: $(tail -n 1 "$log_file")"
  [[ $(stat -c %a "$log_file") == 600 ]] || fail "the log file's mode is $(stat -c %a "$log_file"), not 600"
}

# The guard stops before any write: E007, whose "Quit" ends the program.
downgrade_refused() {
  connect_screen "Sentrox 30"
  press
  see "E007: Device firmware is newer than this updater"
  press # "Quit"
  ends_cleanly 5
  logged "MCU downgrade detected"
}

# Up to the failure screen of the second stage's detection, the enter-DFU step, or the driver check.
to_second_stage() {
  simulate "$@"
  module_stage "Sentrox 30"
  press
}

# Roads of one shape: a fault, the way to where it shows, the toast and the failure code that the screen then
# shows, and what else the screen and the log must say, in order. The fields are split at "|": the road, the
# simulator's arguments, the way (connect MODEL: the connect screen's "Next"; module-write: the module's write
# begun; second-stage: the second stage's first step; dfu-write: the firmware's write begun), the toast, the
# code line, then the checks: "see:TEXT", "logged:TEXT", "not_logged:TEXT", "unplugged" (the simulator took
# the board out) and "press" (the failure screen's button).
failure_roads=(
  'E001NothingAttached|--fault no-device|connect Sentrox|Cannot detect the device!|E001: Cannot detect wireless module|logged:device model not identified'
  'E001ModuleSilent|--fault module-silent|connect Sentrox 30|Cannot detect the device!|E001: Cannot detect wireless module|logged:No serial data received'
  'E001NoControlPort|--fault no-control-port|connect Sentrox 30|Cannot detect the device!|E001: Cannot detect wireless module|logged:getEspPort: CDC device not found, cannot determine ESP32 port|not_logged:--port'
  'E002SilentControlPort|--fault silent-control-port|second-stage|Cannot detect the device via USB!|E002: Cannot detect the device via USB|logged:CDC: failed to query MCU version'
  'E003Retry|--fault esp-write-fails|module-write|Failed to update wireless module!|E003: Failed to update wireless module|press|see:Version to install 1.0.6|logged:The chip stopped responding'
  'E006Retry|--fault dfu-write-fails|dfu-write|Failed to update firmware!|E006: Failed to update firmware|press|see:Version to install 1.0.14|logged:Error during download'
  # The board pulled out while esptool writes: its run ends on the serial error, the second run finds no
  # port, and "Could not open" ranks first among the fragments, so the advice is the busy one.
  'UnpluggedDuringModuleWrite|--fault unplug-during-module-write|module-write|Failed to update wireless module!|E003: Failed to update wireless module|see:Another program may be using the device|unplugged|logged:device reports readiness to read but returned no data (device disconnected|logged:A fatal error occurred: Could not open /dev/ttyACM1, the port doesn'"'"'t exist|not_logged:Leaving...'
  # Then the board is plugged back in, in DFU mode, and a new start of the program writes it again; its module,
  # written before the cut, is not written again.
  'UnpluggedDuringDfuWrite|--fault unplug-during-dfu-write --starts 2|dfu-write|Failed to update firmware!|E006: Failed to update firmware|see:The device was not detected|unplugged|logged:libusb_control_transfer returned -4 (LIBUSB_ERROR_NO_DEVICE)|logged:dfu-util: No DFU capable USB device available|not_logged:File downloaded successfully|new-start-recovers'
  # The board runs its old main firmware again after the tool said the write succeeded: "Retry" goes back
  # through the DFU command.
  'E006OldFirmwareAfterTheWrite|--fault restarts-with-old-firmware|dfu-write|Failed to update firmware!|E006: Failed to update firmware|see:restarted with firmware version 1.0.12, not version 1.0.14|logged:Sentrox 30 runs main firmware 1.0.12 after its update, not 1.0.14 that was written|press|see:Make sure your Sentrox 30 is powered on'
  # Half an answer to the second stage's MCU version query, then the board is gone.
  'ControlPortGoneDuringVersionQuery|--fault control-port-gone-during-version-query|second-stage|Cannot detect the device via USB!|E002: Cannot detect the device via USB|unplugged|logged:CDC response size mismatch: expected 24, got 10|logged:CDC: failed to query MCU version'
)

# failure_road ROW: drives one row of the table above.
failure_road() {
  local arguments way toast code check fields
  IFS='|' read -r -a fields <<<"$1"
  arguments=${fields[1]} way=${fields[2]} toast=${fields[3]} code=${fields[4]}
  # shellcheck disable=SC2086 # the simulator's arguments are words
  case $way in
    connect\ *)
      simulate $arguments
      connect_screen "${way#connect }"
      press
      ;;
    module-write)
      simulate $arguments
      start_module_write
      ;;
    second-stage) to_second_stage $arguments ;;
    dfu-write)
      to_second_stage $arguments
      see "Version to install 1.0.14" 40
      press
      ;;
    *) fail "no way \"$way\"" ;;
  esac
  see_toast "$toast" 30
  see "$code"
  for check in "${fields[@]:5}"; do
    case $check in
      see:*) see "${check#see:}" ;;
      logged:*) logged "${check#logged:}" ;;
      not_logged:*) not_logged "${check#not_logged:}" ;;
      unplugged) grep -q "Sentrox 30 on port 1 unplugged" "$work/app.out" || fail "the board was never unplugged" ;;
      new-start-recovers)
        hands
        simulator_says "Sentrox 30 on port 1 plugged back in" 10 || fail "the board was never plugged back in"
        start_again
        recovered current
        logged "Sentrox 30 runs main firmware 1.0.14 and wireless module 1.0.6 after its update"
        # The probe and the write of the first start only.
        [[ $(grep -c -F "} $work/app/esptool --port" "$log_file") -eq 2 ]] || fail "the module was written again"
        press # "Quit"
        ends_cleanly 5
        ;;
      press) press ;;
      *) fail "no check \"$check\"" ;;
    esac
  done
}

case $road in
  Sentrox30Updated) sentrox_updated "Sentrox 30" sentrox-30 shots ;;
  Sentrox60Updated) sentrox_updated "Sentrox 60" sentrox-60 "" ;;
  # esptool 5, as pip installs it today: its own texts, no "Leaving...".
  # Started from a terminal esptool 5 knows: it would draw its progress with cursor codes into the log.
  Sentrox30UpdatedWithEsptool5)
    TERM=xterm-256color sentrox_updated "Sentrox 30" sentrox-30 "" --esptool-version 5
    grep -q "^esptool v5" "$log_file" || fail "the stand-in did not play esptool 5"
    not_logged "Leaving..."
    ! grep -q $'\x1b' "$log_file" || fail "the log holds esptool's cursor codes"
    ;;

  # The Sentrox 30 is identified on the connect screen; then the user unplugs it and plugs in a Sentrox 60.
  # Nothing is written to it, and the screen asks for a new start.
  SwappedBeforeTheModuleWrite)
    simulate --fault swap-board
    connect_screen "Sentrox 30"
    hands
    simulator_says "swapped for a Sentrox 60" 10 || fail "the board was never swapped"
    press
    # Seen as the module stage prepares: the Sentrox 60's module is not even probed. The Sentrox 30 is not at
    # its place, which a look later may find again; the Sentrox 60 on another port is not what was detected.
    see_toast "Cannot detect the device!" 20
    see "E001: Cannot detect wireless module"
    see "Make sure the device is powered on and connected to this computer with a USB cable"
    logged "The detected Sentrox 30 is not at its place 1-1 as its running firmware any more; nothing is written"
    [[ -z $(compgen -G "$work/app/esptool*.flash") ]] || fail "a module was written"
    not_logged "} $work/app/esptool --port"
    press # "Retry"
    connect_screen "Sentrox 30"
    ;;

  # A Sentrox 30 on the computer's first port, a Sentrox 60 on the second and another maker's ESP32-S3 board on
  # the third: the Sentrox 30, detected, is updated fully, and the other two are left byte for byte as they
  # were (each board's flash images lie beside the first's, named with its place).
  OnlyTheDetectedBoardWritten)
    simulate --also sentrox-60 --also esp32-s3-board
    others=(dfu-flash.1-2.bin esptool.1-2.3.flash esptool.1-3.flash)
    for flash in "${others[@]}"; do # their old firmware
      head -c 1048576 /dev/urandom >"$work/$flash.before"
      cp "$work/$flash.before" "$work/app/$flash"
    done
    module_stage "Sentrox 30"
    module_written sentrox-30
    record_update
    press
    see_busy "Entering firmware update mode ..."
    firmware_stage
    for flash in "${others[@]}"; do
      cmp -s "$work/$flash.before" "$work/app/$flash" || fail "$flash of another board changed"
    done
    logged "Product detected by BT Audio PID: Sentrox 30 (PID=0x0503)"
    logged "} $work/app/dfu-util -d ,7b3e:0504 -p 1-1 -s "
    ! grep -q -E "Sentrox 60 on port 2 (got the DFU command|in DFU mode)" "$work/app.out" || fail "the Sentrox 60 was told to enter DFU mode"
    # Neither esptool nor the control protocol ever used another board's port: the Sentrox 60's control port and
    # module, the other board's serial port.
    ports=$(sed -n -e 's/.*Sentrox 60 on port 2 attached, control port \(.*\), wireless module \(.*\)$/\1 \2/p' \
      -e 's/.*ESP32-S3 board on port 3 attached, serial port \(.*\)$/\1/p' "$work/app.out" | tr '\n' ' ')
    read -r -a foreign <<<"$ports"
    [[ ${#foreign[@]} -eq 3 ]] || fail "the other boards' ports are not known: ${foreign[*]}"
    for port in "${foreign[@]}"; do
      not_logged "esptool --port $port "
      not_logged "found CDC device: $port "
    done
    press # "Quit"
    ends_cleanly 5
    ;;

  # A board that an update which did not finish left in DFU mode, with an older module than the package's.
  RecoveredFromDfuMode)
    simulate --fault left-in-dfu-mode
    recovered written
    module_written sentrox-30
    press # "Quit"
    ends_cleanly 5
    ;;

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

  E007Quit)
    simulate --device-mcu 1.1.0
    downgrade_refused
    ;;

  ManualFallback)
    to_second_stage --fault dfu-not-acked
    see_toast "Failed to automatically enter firmware update mode!" 30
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
    logged "Access rule installed successfully"
    not_logged "WinUSB" # the Linux program installs no Windows driver
    [[ -f $work/app/rules.d/${real_rule##*/} ]] || fail "no access rule in the simulation"
    [[ ! -e $real_rule ]] || fail "the simulation wrote $real_rule"
    ;;

  # A desktop user's road, as from a build tree: no rule lets the user open the board in DFU mode and the user
  # may not write udev's rules. The one prompt for the rights comes on the first stage's check, before anything
  # is written, and is answered; udev applies the rule to the DFU device as it appears, and the update goes on.
  DriverInstalledAfterAuthentication)
    to_second_stage --fault driver-missing --fault no-admin-rights
    firmware_stage
    logged "Asking for administrator rights to install the access rule for 7b3e:0504"
    [[ $(wc -l <"$work/app/pkexec.prompts") -eq 1 ]] || fail "not exactly one authentication prompt"
    [[ -f $work/app/rules.d/70-sentrox-firmware-updater-7b3e-0504.rules ]] || fail "no access rule in the simulation"
    asked=$(grep -n -m 1 -F "Asking for administrator rights" "$log_file" | cut -d: -f1)
    written=$(grep -n -m 1 -F "} $work/app/esptool --port" "$log_file" | cut -d: -f1)
    ((asked < written)) || fail "the rights were asked for after esptool ran"
    logged "DFU device found with driver installed"
    ;;

  # The user dismisses the prompt on the first stage's check: E004 within seconds, with nothing written and the
  # board still running its firmware.
  E004AuthenticationDeclined)
    simulate --fault driver-missing --fault admin-declined
    connect_screen "Sentrox 30"
    press
    pressed_at=$SECONDS
    see_toast "Failed to install USB driver!" 30
    ((SECONDS - pressed_at < 30)) || fail "E004 came $((SECONDS - pressed_at)) s after \"Next\""
    # The long detail crowds the code line, which OCR then misreads a letter of: the log holds the code.
    see "could not be made usable: the request for administrator rights was dismissed."
    see "to install USB driver"
    logged "Outcome: E004: Failed to install USB driver (The device in update mode could not be made usable"
    not_logged "WinUSB"
    logged "Cannot install the access rule for 7B3E:0504: the request for administrator rights was dismissed. To install it by hand: sudo '$work/app/sentrox-access-rule' 7b3e 0504"
    [[ ! -e $work/app/rules.d/70-sentrox-firmware-updater-7b3e-0504.rules ]] || fail "a rule without the rights"
    [[ -z $(compgen -G "$work/app/esptool*.flash") ]] || fail "a module was written"
    not_logged "} $work/app/esptool --port"
    ! grep -q "Sentrox 30 on port 1 got the DFU command" "$work/app.out" || fail "the board was told to enter DFU mode"
    press # "Retry": the connect screen again
    connect_screen "Sentrox 30"
    ;;

  # The DFU-mode device answers a block with an error status, in both runs: the real tool's words give the
  # advice for an incomplete update.
  DfuErrorStatus)
    to_second_stage --fault dfu-write-error
    see "Version to install 1.0.14" 40
    press
    see_toast "Failed to update firmware!" 30
    see "E006: Failed to update firmware"
    see "The update did not complete"
    logged "DFU state(10) = dfuERROR, status(3) = Device is unable to write memory"
    [[ $(grep -c -F "dfu-util: Failed to write whole chunk" "$log_file") -eq 2 ]] || fail "not both runs failed on the chunk"
    # The second run finds the device still in its error state and clears it first.
    logged "Clearing status"
    not_logged "File downloaded successfully"
    ;;

  # The board comes up in DFU mode as the other Sentrox model: the driver check and the listing take it,
  # but the check before the write sees another model and writes nothing.
  DfuWrongIdentity)
    to_second_stage --fault dfu-wrong-identity
    see "Version to install 1.0.14" 40
    press
    # The attached DFU device is the other model's: nothing is written, and only a new start can take it.
    see_toast "Another device was connected!" 30
    see "E005: Cannot detect DFU device"
    see "Another device was connected after the Sentrox 30 was detected"
    grep -q "Sentrox 30 on port 1 in DFU mode as 7b3e:0502" "$work/app.out" || fail "the board was not in DFU mode as 7b3e:0502"
    logged "Another device is attached: Sentrox 60 (7B3E:0502), not the detected Sentrox 30"
    not_logged "} $work/app/dfu-util -d"
    press # "Quit"
    ends_cleanly 5
    ;;

  # The board restarts into DFU mode with its ack half sent: what came back is an answer, so the command took
  # effect, and the driver check finds the board in DFU mode without the manual instructions.
  ControlPortGoneDuringDfuCommand)
    simulate --fault control-port-gone-during-dfu-command
    module_stage "Sentrox 30"
    record_update
    press
    see_busy "Entering firmware update mode ..."
    firmware_stage
    grep -q "Sentrox 30 on port 1 hung up mid-ack to the DFU command" "$work/app.out" || fail "the ack was never cut"
    logged "DFU command sent but no valid ack received"
    logged "DFU device found with driver installed"
    not_logged "CDC: enterDfuMode failed"
    not_logged "CDC transact failed for DFU command"
    ;;

  E005AfterSwitchedOffWindow)
    to_second_stage --fault dfu-never-appears
    pressed_at=$SECONDS
    see_toast "Cannot detect the device!" 40
    # The board went dark on the DFU command: no module, no DFU device, so the window is 15 s.
    ((SECONDS - pressed_at >= 15)) || fail "E005 came $((SECONDS - pressed_at)) s after the DFU step, before the window closed"
    see "E005: Cannot detect DFU device"
    logged "Device not detected: no ESP32 and no DFU device (not powered on)"
    ;;

  E005AfterDfuWindow)
    to_second_stage --fault dfu-ignored
    sleep 100 # nothing is due before the 120 s window ends; the screen is not read meanwhile
    see_toast "Cannot detect the device!" 50
    see "E005: Cannot detect DFU device"
    logged "Powered on but no DFU device appeared within the window"
    ;;

  E004AfterDriverScans)
    to_second_stage --fault driver-missing --fault driver-install-fails
    # The 180 scans, each running the helper, take nearly four minutes; the screen is not read meanwhile.
    sleep 180
    see_toast "Failed to install USB driver!" 120
    see "E004: Failed to install USB driver"
    logged "No DFU device (VID:7B3E) found needing driver after 180 retries"
    ;;

  # The module write hangs in a process that the tool started and that holds its output open: the run is
  # killed at its 120 s budget, that process with it, and the second run's failure ends on E003.
  E003AfterHungWrite)
    simulate --fault esp-write-hangs-once --fault esp-write-fails
    connect_screen "Sentrox 30"
    press
    see "Version to install 1.0.6" 30
    pressed_at=$SECONDS
    press
    see "Please do not disconnect the USB-C cable"
    # The screens are not read while nothing is due, a minute into the hang only to see it still drawn.
    sleep 60
    see "Please do not disconnect the USB-C cable" 5
    sleep 50
    see_toast "Failed to update wireless module!" 60
    ((SECONDS - pressed_at >= 120)) || fail "E003 came $((SECONDS - pressed_at)) s after the write began"
    see "E003: Failed to update wireless module"
    hung=$(cat "$work/app/esptool.hung") || fail "the write never hung"
    for pid in $hung; do
      if [[ -e /proc/$pid ]] && [[ $(cut -d ' ' -f 3 "/proc/$pid/stat" 2>/dev/null) != Z ]]; then
        fail "process $pid of the hung write still runs"
      fi
    done
    logged "subprocess killed: still running after 120000 ms"
    logged "The chip stopped responding"
    "$close_window" "$window" || fail "could not press the close button"
    ends_cleanly 5
    ! grep -q "Leaked objects" "$work/app.out" || fail "the program left a tool run behind"
    ;;

  # Both writes print 4 MiB before their progress, the module's in lines, the DFU tool's without a line
  # break: the first 64 KiB of each are kept and logged, the rest is read and dropped, and the success
  # texts beyond still count.
  FloodedToolOutput)
    simulate --fault esp-write-floods --fault dfu-write-floods
    start_module_write
    # Reading 4 MiB takes its time under the sanitizers on a loaded machine.
    see "Make sure your Sentrox 30 is powered on and connected via USB-C." 120
    press
    see "Version to install 1.0.14" 40
    press
    see "Firmware updated. You can now unplug the USB-C cable" 120
    [[ $(grep -c "} subprocess output cut: [0-9]* bytes past the first 65535 not kept$" "$log_file") -eq 2 ]] ||
      fail "the log does not say twice where it cut the output"
    # Every run the log names is closed by its separator line, the flooded ones too.
    runs=$(grep -c "^\[INFO \]{Subprocess.cpp:[0-9]*} $work/app/" "$log_file")
    ends=$(grep -c "^\[INFO \]{Subprocess.cpp:[0-9]*} ====================$" "$log_file")
    ((runs > 0 && runs == ends)) || fail "$runs runs in the log, $ends of them closed"
    logged "DFU device found with driver installed"
    size=$(stat -c %s "$log_file")
    echo "$road: log of $size bytes"
    ((size < 400000)) || fail "a log of $size bytes"
    press # "Quit"
    ends_cleanly 5
    ;;

  # No esptool beside the program nor on the PATH: said before the module is even probed, with both places,
  # and no cable advice.
  E001EsptoolMissing)
    simulate --fault esptool-missing
    connect_screen "Sentrox 30"
    press
    see_toast "A file the updater needs is missing!" 20
    # The screen is read by OCR, which its long text in a smaller font does not always get right: the code
    # shown is held by the log's outcome line, and the screen by words that it reads well.
    see "esptool was not found: it is neither beside the updater"
    logged "Outcome: E001: Cannot detect wireless module (esptool was not found"
    logged "esptool was not found: it is neither beside the updater ($work/app/esptool) nor on the PATH."
    not_logged "} $work/app/esptool"
    not_logged "Make sure the device is powered on"
    ;;

  # No dfu-util beside the program: said at the first stage, before the module is written.
  E005DfuUtilMissing)
    simulate --fault dfu-util-missing
    connect_screen "Sentrox 30"
    press
    see_toast "A file the updater needs is missing!" 20
    see "dfu-util was not found beside the updater"
    logged "Outcome: E005: Cannot detect DFU device (dfu-util was not found"
    logged "dfu-util was not found beside the updater ($work/app/dfu-util). Reinstall the updater, then try again."
    not_logged "} $work/app/esptool"
    [[ -z $(compgen -G "$work/app/esptool*.flash") ]] || fail "a module was written"
    ;;

  # The window closed while dfu-util writes: the process lives on until the write has ended, and the
  # DFU-mode device's flash holds the whole image.
  ClosedDuringDfuWrite)
    to_second_stage --tool-pause 4
    see "Version to install 1.0.14" 40
    press
    see "Please do not disconnect the USB-C cable"
    closed_during_write
    flash_holds_the_image
    waited_for_the_run "File downloaded successfully"
    ;;

  # The window closed while the written board restarts (and never comes back): no tool runs, so the program
  # ends at once.
  ClosedWhileTheBoardRestarts)
    to_second_stage --fault never-comes-back
    see "Version to install 1.0.14" 40
    press
    see "Waiting for the Sentrox 30 to restart" 60
    "$close_window" "$window" || fail "could not press the close button"
    ends_cleanly 5
    not_logged "Window closed while a tool runs"
    grep -q "Sentrox 30 on port 1 left DFU mode" "$work/app.out" || fail "the board never left DFU mode"
    ;;

  # The window closed while esptool writes: the process lives on until the write has ended, a second start
  # meanwhile is refused (the lock is still held), and the module's flash holds every image.
  ClosedDuringModuleWrite)
    simulate --tool-pause 4
    start_module_write
    see "Please do not disconnect the USB-C cable"
    closed_during_write second-start
    module_written sentrox-30
    waited_for_the_run "Hard resetting via RTS pin..."
    ;;

  # Faults of the files and the disk. Each content goes into both version files of the package at once
  # (--package-mcu-file, --package-esp-file), on a board whose firmware (1.1.0) is newer than anything the
  # package could rightly claim: what the downgrade guard cannot read as a version leaves it open, and the
  # module's version is shown as the file has it. A 10 MB file is judged by its first word.
  MalformedVersionFiles)
    octal="" bytes=""
    for i in $(seq 0 255); do # every byte value once, NUL and line breaks among them
      printf -v octal '\\0%03o' $(((i * 167 + 13) % 256))
      bytes+=$octal
    done
    : >"$work/empty.txt"
    for _ in $(seq 1 16); do printf '%b' "$bytes"; done >"$work/binary.txt"
    printf 7 >"$work/no-dot.txt"
    for contents in empty binary no-dot; do
      rm -rf "$work/app" "$HOME/Documents"
      file=$work/$contents.txt
      simulate --device-mcu 1.1.0 --package-mcu-file "$file" --package-esp-file "$file"
      connect_screen "Sentrox 30"
      press
      see "Version to install"
      value=$(version_shown)
      case $contents in
        empty) [[ -z $value ]] || fail "an empty version file shows \"$value\"" ;;
        no-dot) [[ $value == 7 ]] || fail "a version file of \"7\" shows \"$value\"" ;;
        binary) [[ -n $value && $value != "(unknown)" ]] || fail "a binary version file shows \"$value\"" ;;
      esac
      echo "$road, $contents: the version shown is \"$value\""
      not_logged "MCU downgrade detected"
      close_and_expect_clean_exit "$close_window" "$window" "$road, $contents: "
    done
    rm -rf "$work/app" "$HOME/Documents"
    { echo 1.0.9; head -c 10485760 < <(yes "1.0.99 and more"); } >"$work/huge-older.txt"
    simulate --package-mcu-file "$work/huge-older.txt"
    downgrade_refused
    ;;

  # Both version files of 10 MB, each a version and then lines of text: the ready screens show the start,
  # and the whole road goes as always.
  HugeVersionFilesUpdated)
    for version in 1.0.6 1.0.14; do
      { echo "$version"; head -c 10485760 < <(yes "not a version, only its size"); } >"$work/$version.txt"
    done
    simulate --package-esp-file "$work/1.0.6.txt" --package-mcu-file "$work/1.0.14.txt"
    module_stage "Sentrox 30"
    press
    firmware_stage
    press # "Quit"
    ends_cleanly 5
    ;;

  # No "Images" folder, then one holding another model's package only: neither version file is found.
  E001WithoutImages)
    for fault in no-images no-model-images; do
      rm -rf "$work/app" "$HOME/Documents"
      simulate --fault "$fault"
      connect_screen "Sentrox 30"
      press
      see_toast "A file the updater needs is missing!" 20
      see "The firmware package of the Sentrox 30 is incomplete"
      logged "Outcome: E001: Cannot detect wireless module (The firmware package"
      logged "The firmware package of the Sentrox 30 is incomplete: bootloader.bin, partition-table.bin, ota_data_initial.bin, esp32-fw.bin, version.txt are not in $work/app/Images/sentrox-30/ESP32bin."
      close_and_expect_clean_exit "$close_window" "$window" "$road, $fault: "
    done
    ;;

  # The program runs in a home of its own (simulate.sh) where its log cannot go: a folder stands where the
  # log file goes, or a file where the Documents folder goes. It starts, and the whole road goes as always.
  LogFileIsAFolder | DocumentsIsAFile)
    home=$work/app/home
    if [[ $road == LogFileIsAFolder ]]; then
      simulate --fault log-is-folder
    else
      simulate --fault documents-is-file
    fi
    log_file=$work/app.out # what the program logs to standard error
    module_stage "Sentrox 30"
    press
    see "Version to install 1.0.14" 40
    press
    see "Firmware updated. You can now unplug the USB-C cable" 30
    press # "Quit"
    ends_cleanly 5
    if [[ $road == LogFileIsAFolder ]]; then
      in_place=$home/Documents/Vantorel/sentrox-updater.log
      [[ -d $in_place ]] || fail "the folder in the log file's place is gone"
      [[ -z $(ls -A "$in_place") ]] || fail "something was written into the folder"
      # Every line the file refused still reaches standard error, from the first to the last.
      logged "} Sentrox Firmware Updater 1.0.0.103 starting"
      logged "File downloaded successfully"
      logged "} Sentrox Firmware Updater closed"
      [[ $(grep -c -F "Cannot write the log file $in_place: Is a directory." "$log_file") -eq 1 ]] ||
        fail "standard error does not say once that the log file cannot be written"
    else
      [[ -f $home/Documents ]] || fail "the file in the Documents folder's place is gone"
      [[ $(grep -c -F "Failed to create log directory: \"$home/Documents/Vantorel\"" "$log_file") -eq 1 ]] ||
        fail "standard error does not say once that the log folder cannot be made"
      not_logged "[INFO ]" # only errors reach standard error without the log's set-up
    fi
    ;;

  *)
    row=""
    for entry in "${failure_roads[@]}"; do
      [[ ${entry%%|*} != "$road" ]] || row=$entry
    done
    [[ -n $row ]] || fail "unknown road $road"
    failure_road "$row"
    ;;
esac

if [[ -n $app_pid ]]; then
  close_and_expect_clean_exit "$close_window" "$window" "$road: "
fi
echo "$road: passed"
