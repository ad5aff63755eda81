#!/usr/bin/env bash
# The esptool stand-in of the simulator, held to what the tool does, in both the versions it plays, on a
# simulated computer with a Sentrox 30 attached: the updater's own write puts each image at its offset into
# the module's flash, and what the tool's command line refuses, the stand-in refuses without writing.
#   EsptoolStandinTest.sh SIMULATOR STANDINS
set -euo pipefail

simulator=$1 standins=$2
# shellcheck source=../../tools/usb-ids.sh
. "$standins/../../usb-ids.sh"

if [[ ${3:-} != --inside ]]; then
  exec "$simulator" sentrox-30 -- bash "$0" "$simulator" "$standins" --inside
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The module's port and the control port, as the world shows them.
port_of() {
  local tty vid
  for tty in /sys/class/tty/*; do
    vid=$(cat "$tty/device/../idVendor" 2>/dev/null) || continue
    [[ $vid == "$1" ]] && echo "/dev/${tty##*/}" && return 0
  done
  return 1
}
module=$(port_of "$espressif_vid") || { echo "FAIL: no module port in the world"; exit 1; }
control=$(port_of "$maker_vid") || { echo "FAIL: no control port in the world"; exit 1; }

# The image set, in the order and at the offsets the maker's package has them.
images=(bootloader.bin:0x0 partition-table.bin:0x8000 ota_data_initial.bin:0xd000 esp32-fw.bin:0x10000)
sizes=(20480 3072 8192 262144)
for i in "${!images[@]}"; do
  head -c "${sizes[i]}" /dev/urandom >"$work/${images[i]%%:*}"
done
head -c 65536 /dev/urandom >"$work/big-bootloader.bin"

# tool VERSION: a stand-in as the simulator sets it up, writing into $work/flash.
tool() {
  {
    echo "#!/bin/sh"
    printf "standins='%s'\nesp_version=%s\nesp_flash='%s'\n" "$standins" "$1" "$work/flash"
    printf ". '%s'\n" "$standins/esptool.sh"
  } >"$work/esptool"
  chmod +x "$work/esptool"
}

write_words=(--connect-attempts 8 -b 460800 --before default_reset --after hard_reset --chip esp32s3 write_flash
  --flash_mode dio --flash_freq 80m --flash_size 4MB)
pairs=()
for image in "${images[@]}"; do pairs+=("${image#*:}" "$work/${image%%:*}"); done

for version in 4 5; do
  tool "$version"
  rm -f "$work/flash"

  out=$("$work/esptool" --port "$module" "${write_words[@]}" "${pairs[@]}") || fail "$version: the write failed: $out"
  for image in "${images[@]}"; do
    file=$work/${image%%:*} offset=$((${image#*:}))
    cmp -s -n "$(stat -c %s "$file")" -i "0:$offset" "$file" "$work/flash" ||
      fail "$version: the flash does not hold ${file##*/} at ${image#*:}"
  done
  [[ $(grep -c -x "Hash of data verified." <<<"$out") -eq 4 ]] || fail "$version: not four images verified"
  if [[ $version == 4 ]]; then
    grep -q -x "Chip is ESP32-S3 (QFN56) (revision v0.2)" <<<"$out" || fail "4: no chip line"
    grep -q -x "Leaving..." <<<"$out" || fail "4: no Leaving..."
  else
    grep -q -x "Connected to ESP32-S3 on $module:" <<<"$out" || fail "5: no chip line"
    grep -q "Chip is" <<<"$out" && fail "5: a 4.x chip line"
    grep -q "Leaving" <<<"$out" && fail "5: a Leaving... line"
    grep -q -x "Warning: Deprecated: Command 'write_flash' is deprecated. Use 'write-flash' instead." <<<"$out" ||
      fail "5: no deprecation warning for the underscore command"
    grep -q -F "[==============================] 100.0%" <<<"$out" || fail "5: no progress bar with decimals"
  fi

  out=$("$work/esptool" --port "$module" --connect-attempts 8 read_mac) || fail "$version: the probe failed"
  grep -q -E "^(Chip is|Connected to) ESP32-S3" <<<"$out" || fail "$version: the probe names no ESP32-S3"

  # What the tool refuses: name, words before the images, images, the text it answers with.
  refusals=(
    "an unknown option|--port $module --frobnicate write_flash|0x0 $work/bootloader.bin|unrecognized arguments: --frobnicate"
    "an unknown choice|--port $module --before sometimes write_flash|0x0 $work/bootloader.bin|argument --before: invalid choice: 'sometimes'"
    "an unknown flash mode|--port $module write_flash --flash_mode fast|0x0 $work/bootloader.bin|argument --flash_mode: invalid choice: 'fast'"
    "an unknown command|--port $module burn_efuse|0x0 $work/bootloader.bin|argument operation: invalid choice: 'burn_efuse'"
    "an address that is no number|--port $module write_flash|0xZZ $work/bootloader.bin|Address \"0xZZ\" must be a number"
    "an address without its file|--port $module write_flash|0x0 $work/bootloader.bin 0x8000|Must be pairs of an address and the binary filename"
    "a file that is not there|--port $module write_flash|0x0 $work/missing.bin|No such file or directory: '$work/missing.bin'"
    "overlapping images|--port $module write_flash|0x0 $work/big-bootloader.bin 0x8000 $work/partition-table.bin|Detected overlap at address: 0x8000"
    "no images|--port $module write_flash||the following arguments are required: <address> <filename>"
    "a port that is not there|--port /dev/ttyACM9 write_flash|0x0 $work/bootloader.bin|Could not open /dev/ttyACM9, the port doesn't exist"
    "the control port|--port $control write_flash|0x0 $work/bootloader.bin|Failed to connect to ESP32-S3: No serial data received."
  )
  for refusal in "${refusals[@]}"; do
    IFS='|' read -r what words files expected <<<"$refusal"
    rm -f "$work/flash"
    rc=0
    # shellcheck disable=SC2086 # the words are split on purpose
    out=$("$work/esptool" $words $files) || rc=$?
    [[ $rc -eq 2 ]] || fail "$version, $what: exit code $rc"
    grep -q -F -- "$expected" <<<"$out" || fail "$version, $what: no \"$expected\" in: $out"
    [[ ! -e $work/flash ]] || fail "$version, $what: the flash was written"
  done
done

[[ $failures -eq 0 ]] || exit 1
echo "passed"
