#!/usr/bin/env bash
# Runs the updater against a simulated device: a copy of the program beside its flashing tools (the system's
# dfu-util, which writes the simulated board's DFU-mode device, and a stand-in for esptool) and a firmware
# package for the model, started on a simulated computer with the board attached (tools/simulator). With no
# options: a healthy Sentrox 30 with older firmware than the package.
#
#   tools/simulate.sh [option]...
#     --model M          sentrox-30 (default), sentrox-60, tovik-stage, tovik-duo, tovik-rim
#     --also B           any number of further boards, each on the next port of the computer: any model above,
#                        or esp32-s3-board (another maker's ESP32-S3 development board); none is in the
#                        package, and each keeps its own flash images beside the first board's (named with
#                        its place: dfu-flash.1-2.bin, esptool.1-2.3.flash)
#     --device-mcu V     main firmware version the board reports (1.0.12)
#     --device-esp V     wireless-module version the board reports (1.0.5)
#     --package-mcu V    main firmware version of the package (1.0.14)
#     --package-esp V    wireless-module version of the package (1.0.6)
#     --package-mcu-file FILE, --package-esp-file FILE
#                        the package's version.txt (main firmware, wireless module) is a copy of FILE,
#                        whatever it holds, instead of the version above
#     --fault F          any number of (docs/simulator.md tells what each leads to):
#                          board: no-device, no-control-port, silent-control-port, dfu-not-acked,
#                                 dfu-never-appears, dfu-ignored, driver-missing,
#                                 unplug-during-module-write, unplug-during-dfu-write (the board pulled out
#                                 while the tool writes), control-port-gone-during-version-query (half an
#                                 answer to the second stage's version query, then the board pulled out),
#                                 control-port-gone-during-dfu-command (half an ack, then DFU mode),
#                                 dfu-write-error, dfu-verify-error, dfu-erase-error, dfu-address-error,
#                                 dfu-stall (the DFU-mode device's faults mid-download), dfu-write-fails (the
#                                 same as dfu-stall), dfu-never-leaves, dfu-wrong-identity, swap-board (the
#                                 user's hands put the other model of the family in the board's place,
#                                 instead of DFU mode), left-in-dfu-mode (the board starts in its boot
#                                 loader, where an update that did not finish left it),
#                                 restarts-with-old-firmware, never-comes-back (after the write: the board
#                                 runs its old main firmware again, or leaves DFU mode and is not seen again)
#                          tools: module-silent, esp-write-fails, driver-install-fails,
#                                 esp-write-hangs, dfu-write-hangs (every write, until killed),
#                                 esp-write-hangs-once (the first write only), esp-write-floods (4 MiB of
#                                 lines), dfu-write-floods (4 MiB without a line break), esptool-missing,
#                                 dfu-util-missing; the DFU tool's hang and flood need its stand-in
#                                 (tools/simulator/standins/dfu-util.sh) in place of the system's dfu-util
#                          computer: no-admin-rights (the user may not write udev's rules; pkexec asks and
#                                 the user gives the password), admin-declined (the user dismisses it),
#                                 no-polkit-agent, no-pkexec
#                          files: no-images (no "Images" folder), no-model-images ("Images" without the
#                                 model's folder); log-is-folder, documents-is-file (the program gets a home
#                                 of its own in the folder, in which a folder stands where its log file goes,
#                                 or a file where its Documents folder goes)
#     --tool-pause S     seconds between two progress lines of a stand-in tool's write (0.3); the DFU-mode
#                        device asks for S x 8 ms after each download request, so that the real dfu-util's
#                        write of the package's 256 KiB takes about as long as a stand-in's
#     --esptool-version V  the esptool the stand-in plays: 4 (4.7, default) or 5
#     --starts N         the program is started N times, one after another, on the same simulated computer (1)
#     --app FILE         the updater to copy (default: built here, Release)
#     --simulator FILE   the simulator (default: built here, Release)
#     --folder DIR       where the copy goes, kept afterwards (default: a temporary folder, removed at the end)
#
# The Tovik models and the dfu-not-acked fault need the user's hands on the board to enter DFU mode: press
# Enter in this terminal (or send SIGUSR1 to the simulator) once the instructions are on the screen.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
model=sentrox-30 device_mcu=1.0.12 device_esp=1.0.5 package_mcu=1.0.14 package_esp=1.0.6
tool_pause=0.3 esptool_version=4 app="" simulator="" folder="" package_mcu_file="" package_esp_file="" starts=1
faults=() also=()

die() {
  echo "simulate: $*" >&2
  exit 2
}

while [[ $# -gt 0 ]]; do
  [[ $# -ge 2 ]] || die "$1 needs a value"
  case $1 in
    --model) model=$2 ;;
    --also) also+=("$2") ;;
    --device-mcu) device_mcu=$2 ;;
    --device-esp) device_esp=$2 ;;
    --package-mcu) package_mcu=$2 ;;
    --package-esp) package_esp=$2 ;;
    --fault) faults+=("$2") ;;
    --tool-pause) tool_pause=$2 ;;
    --esptool-version) esptool_version=$2 ;;
    --starts) starts=$2 ;;
    --app) app=$2 ;;
    --simulator) simulator=$2 ;;
    --folder) folder=$2 ;;
    --package-mcu-file) package_mcu_file=$2 ;;
    --package-esp-file) package_esp_file=$2 ;;
    *) die "unknown option $1 (see the head of $0)" ;;
  esac
  shift 2
done

case $model in
  sentrox-30 | sentrox-60) firmware=mcu-fw.bin ;;
  tovik-stage | tovik-duo | tovik-rim) firmware=$model-fw.bin ;;
  *) die "unknown model $model" ;;
esac

if [[ -z $app || -z $simulator ]]; then
  "$root/tools/bootstrap.sh"
  cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$root/build/release" --parallel "$(nproc)" --target SentroxFirmwareUpdater sentrox-simulator
  : "${app:=$root/build/release/SentroxFirmwareUpdater_artefacts/Release/sentrox-firmware-updater}"
  : "${simulator:=$root/build/release/tools/simulator/sentrox-simulator}"
fi

temporary=""
if [[ -z $folder ]]; then
  folder=$(mktemp -d) temporary=yes
  trap 'rm -rf "$folder"' EXIT
fi
mkdir -p "$folder"

# Faults of the board go to the simulator; those of the tools and the computer are set up here.
board=$model esp_probe="" esp_write="" dfu_standin="" rules=$folder/rules.d
# Once the stand-in has written the module, and the tool the main firmware, the board's firmware reports the
# package's versions for them.
simulator_args=(--mcu-version "$device_mcu" --esp-version "$device_esp" --dfu-flash "$folder/dfu-flash.bin"
  --dfu-poll-timeout "$(awk -v s="$tool_pause" 'BEGIN { printf "%d", s * 8 }')"
  --module-flash "$folder/esptool.flash" --written-esp-version "$package_esp"
  --written-mcu-version "$package_mcu" --starts "$starts")
esp_settings=() dfu_settings=() missing_tools=() udevadm_settings=()
read_only_rules="" pkexec_answer=""
file_faults=() # of the package and the disk, set up once the folder is
for fault in "${faults[@]}"; do
  case $fault in
    no-device) board="" ;;
    module-silent) esp_probe="A fatal error occurred: Failed to connect to ESP32-S3: No serial data received." ;;
    esp-write-fails) esp_write="A fatal error occurred: The chip stopped responding." ;;
    dfu-write-fails) simulator_args+=(--fault dfu-stall) ;;
    esp-write-hangs) esp_settings+=(write_hangs=always) ;;
    esp-write-hangs-once) esp_settings+=(write_hangs=1) ;;
    dfu-write-hangs) dfu_settings+=(write_hangs=always) dfu_standin=yes ;;
    esp-write-floods) esp_settings+=(write_flood=4194304) ;;
    dfu-write-floods) dfu_settings+=(write_flood=4194304) dfu_standin=yes ;;
    esptool-missing) missing_tools+=(esptool) ;;
    dfu-util-missing) missing_tools+=(dfu-util) ;;
    # udev does not take the rule: its daemon does not answer a reload.
    driver-install-fails) udevadm_settings+=(reload_fails=1) ;;
    # A desktop user, who may not write udev's rules and asks for the rights through polkit's pkexec: the
    # authentication agent accepts, declines, is not running, or pkexec is not installed at all.
    no-admin-rights) read_only_rules=yes pkexec_answer=${pkexec_answer:-accept} ;;
    admin-declined) read_only_rules=yes pkexec_answer=decline ;;
    no-polkit-agent) read_only_rules=yes pkexec_answer=no-agent ;;
    no-pkexec) read_only_rules=yes pkexec_answer=none ;;
    no-images | no-model-images | log-is-folder | documents-is-file) file_faults+=("$fault") ;;
    *) simulator_args+=(--fault "$fault") ;;
  esac
done

quoted() {
  printf "'%s'" "${1//\'/\'\\\'\'}"
}

# A stand-in sourced with its settings; settings are shell assignments, quoted.
standin() {
  local target=$1 name=$2
  shift 2
  {
    echo "#!/bin/sh"
    echo "standins=$(quoted "$root/tools/simulator/standins")"
    for setting in "$@"; do echo "${setting%%=*}=$(quoted "${setting#*=}")"; done
    echo ". $(quoted "$root/tools/simulator/standins/$name.sh")"
  } >"$target"
  chmod +x "$target"
}

cp "$app" "$folder/sentrox-firmware-updater"
# The helper that installs the DFU device's access rule, built beside the program.
cp "$(dirname "$app")/sentrox-access-rule" "$folder/sentrox-access-rule"
standin "$folder/esptool" esptool "esp_probe=$esp_probe" "esp_write=$esp_write" "progress_pause=$tool_pause" \
  "esp_version=$esptool_version" "${esp_settings[@]}"
rm -f "$folder/dfu-util" "$folder"/dfu-flash*.bin "$folder"/{esptool,dfu-util}.{hangs,hung} "$folder"/esptool*.flash
if [[ -n $dfu_standin ]]; then
  standin "$folder/dfu-util" dfu-util "progress_pause=$tool_pause" "${dfu_settings[@]}"
else
  dfu_util=$(command -v dfu-util) || die "no dfu-util on this computer (tools/bootstrap.sh installs it)"
  ln -s "$dfu_util" "$folder/dfu-util"
fi
for tool in "${missing_tools[@]}"; do rm -f "$folder/$tool"; done
# The program takes an esptool on the PATH where there is none beside it: a missing one is missing there too,
# whatever this computer has installed.
if [[ " ${missing_tools[*]} " == *" esptool "* ]]; then
  path=
  IFS=: read -ra entries <<<"$PATH"
  for entry in "${entries[@]}"; do
    [[ -n $entry && ! -e $entry/esptool ]] && path+=${path:+:}$entry
  done
  export PATH=$path
fi
mkdir -p "$folder/system" "$folder/rules.d"
standin "$folder/system/udevadm" udevadm "${udevadm_settings[@]}"
rm -f "$folder/pkexec.prompts"
if [[ -n $pkexec_answer && $pkexec_answer != none ]]; then
  standin "$folder/system/pkexec" pkexec "answer=$pkexec_answer" "prompts=$folder/pkexec.prompts"
  export SIM_PKEXEC=$folder/system/pkexec
fi
[[ -z $read_only_rules ]] || export SIM_UDEV_RULES_READ_ONLY=1

images=$folder/Images/$model
# shellcheck source=simulator/package-images.sh
source "$root/tools/simulator/package-images.sh"
write_package_images "$images" "$firmware" "$package_mcu" "$package_esp"
[[ -z $package_mcu_file ]] || cp "$package_mcu_file" "$images/version.txt"
[[ -z $package_esp_file ]] || cp "$package_esp_file" "$images/ESP32bin/version.txt"

for fault in "${file_faults[@]}"; do
  case $fault in
    no-images) rm -rf "$folder/Images" ;;
    # A package made for another model.
    no-model-images) rm -rf "$folder/Images/other-model" && mv "$images" "$folder/Images/other-model" ;;
    log-is-folder | documents-is-file)
      # Never the user's own home: the program gets one in the folder. X clients find their cookie by HOME.
      export XAUTHORITY=${XAUTHORITY:-$HOME/.Xauthority} HOME=$folder/home
      rm -rf "$HOME" && mkdir -p "$HOME"
      if [[ $fault == log-is-folder ]]; then
        mkdir -p "$HOME/Documents/Vantorel/sentrox-updater.log"
      else
        touch "$HOME/Documents"
      fi
      ;;
  esac
done

# The simulated computer's own rules directory and tools, which the program and its helper reach by their
# system paths (tools/simulator/SimPreload.c).
export SIM_UDEV_RULES_DIR=$rules SIM_UDEVADM=$folder/system/udevadm
boards=()
[[ -n $board ]] && boards+=("$board")
boards+=("${also[@]}")
echo "simulate: $model${board:+ attached}${faults[*]:+, faults: ${faults[*]}}; program in $folder" >&2

# A kept folder needs nothing more of this script; a temporary one goes when the program has ended.
if [[ -z $temporary ]]; then
  exec "$simulator" "${simulator_args[@]}" "${boards[@]}" -- "$folder/sentrox-firmware-updater"
fi
"$simulator" "${simulator_args[@]}" "${boards[@]}" -- "$folder/sentrox-firmware-updater"
