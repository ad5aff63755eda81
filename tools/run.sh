#!/usr/bin/env bash
# Installs what is missing, builds the updater and starts it. Where none of the maker's devices is attached,
# it runs against a simulated healthy Sentrox 30 instead (tools/simulate.sh, which takes the same options).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
# shellcheck source=usb-ids.sh
. "$root/tools/usb-ids.sh"

# The maker's own vendor ID, the wireless module's, and the Tovik Stage's audio function.
device_attached() {
  local dev vid pid
  for dev in /sys/bus/usb/devices/*; do
    [[ -f $dev/idVendor && -f $dev/idProduct ]] || continue
    vid=$(<"$dev/idVendor") pid=$(<"$dev/idProduct")
    [[ $vid == "$maker_vid" || $vid == "$espressif_vid" || $vid:$pid == "$tovik_stage_audio_id" ]] && return 0
  done
  return 1
}

if ! device_attached; then
  echo "run: no device attached; starting against a simulated one (tools/simulate.sh)" >&2
  exec tools/simulate.sh "$@"
fi

tools/bootstrap.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build/release --parallel "$(nproc)" --target SentroxFirmwareUpdater
exec build/release/SentroxFirmwareUpdater_artefacts/Release/sentrox-firmware-updater "$@"
