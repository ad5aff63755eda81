#!/usr/bin/env bash
# The simulated USB world under Wine and the Windows stand-ins that answer from it: the world as SetupAPI and
# the program's own device list, serial ports and PnP queries see it (a test program), then each stand-in's
# refusals and its writes, as a table of command lines, in one Wine prefix.
#   WineWorldTest.sh <world test exe> <folder of wine-world.exe and the stand-ins>
set -euo pipefail

tests=$1 tools=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/program-test.sh
source "$here/../support/program-test.sh"
# shellcheck source=wine.sh
source "$here/wine.sh"

start_wine_prefix
export DISPLAY=no-display
lines_pid=

# COM5 and COM6 on two pseudo-terminals that stay open, so that a stand-in can open the ports the world names;
# Wine reads its ports when its server starts.
coproc LINES {
  exec python3 -c 'import os, time
ends = [os.openpty() for _ in range(2)]
print(" ".join(os.ttyname(slave) for _, slave in ends), flush=True)
time.sleep(3600)'
}
lines_pid=$LINES_PID
trap '[[ -n $lines_pid ]] && kill "$lines_pid" 2>/dev/null; end_wine; cleanup' EXIT
read -r -t 10 com5 com6 <&"${LINES[0]}" || fail "no pseudo-terminals"
wine reg add 'HKLM\Software\Wine\Ports' /v COM5 /d "$com5" /f >/dev/null 2>&1 || fail "COM5 not mapped"
wine reg add 'HKLM\Software\Wine\Ports' /v COM6 /d "$com6" /f >/dev/null 2>&1 || fail "COM6 not mapped"
timeout 30 wineserver -k >/dev/null 2>&1 || true
wineserver >/dev/null 2>&1

cp "$tools/powershell.exe" "$WINEPREFIX/drive_c/windows/system32/WindowsPowerShell/v1.0/powershell.exe"
world=$work/world images=$work/images
mkdir -p "$world" "$images"
windows_path() { echo "Z:${1//\//\\}"; }
export SENTROX_WINE_WORLD
SENTROX_WINE_WORLD=$(windows_path "$world")
W=$(windows_path "$images")

timeout -k 5 120 wine "$tests" --gtest_brief=1 || fail "the world's tests"

head -c 20000 /dev/urandom >"$images/bootloader.bin"
head -c 3072 /dev/urandom >"$images/partition-table.bin"
head -c 8192 /dev/urandom >"$images/ota_data_initial.bin"
head -c 100000 /dev/urandom >"$images/esp32-fw.bin"
head -c 262144 /dev/urandom >"$images/mcu-fw.bin"
mkdir "$images/folder.bin"

world_state() {
  timeout 60 wine "$tools/wine-world.exe" "$@" || fail "wine-world $*"
}

# expect <exit code> <text the output holds> <tool> <argument>...
cases=0
expect() {
  local rc=$1 text=$2 tool=$3 got=0
  shift 3
  timeout 60 wine "$tools/$tool" "$@" >"$work/tool.out" 2>&1 || got=$?
  cases=$((cases + 1))
  [[ $got -eq $rc ]] || fail "$tool $*: exit code $got, not $rc"
  grep -q -F -- "$text" "$work/tool.out" || fail "$tool $*: no '$text' in: $(tr -d '\r' <"$work/tool.out")"
  # Every run is logged with its command line as it was given (Wine quotes an argument with blanks).
  local logged
  logged=$(tail -n 1 "$world/calls.log")
  [[ $logged == "$tool $1"* && $logged == *"${*: -1}"* ]] || fail "$tool $*: not the last line of calls.log"
}

esp_write=(--connect-attempts 8 -b 460800 --before default_reset --after hard_reset --chip esp32s3 write_flash
  --flash_mode dio --flash_freq 80m --flash_size 4MB)
esp_images=(0x0 "$W\\bootloader.bin" 0x8000 "$W\\partition-table.bin" 0xd000 "$W\\ota_data_initial.bin"
  0x10000 "$W\\esp32-fw.bin")
dfu_write=(-d ,7b3e:0504 -p 1-1 -s 0x90000000:leave:mass-erase:force -D)

world_state running sentrox-30
expect 2 "invalid choice: 'erase_flash'" esptool.exe --port COM6 erase_flash
expect 2 "argument --baud/-b: invalid arg_auto_int value: '46080o'" esptool.exe --port COM6 -b 46080o read_mac
expect 2 "argument --connect-attempts: invalid int value: 'eight'" esptool.exe --port COM6 --connect-attempts eight read_mac
expect 2 "argument --before: invalid choice: 'hard'" esptool.exe --port COM6 --before hard read_mac
expect 2 "unrecognized arguments: --no-stub" esptool.exe --port COM6 --no-stub read_mac
expect 2 'Address "010" must be a number' esptool.exe --port COM6 write_flash 010 "$W\\bootloader.bin"
expect 2 "Must be pairs of an address and the binary filename" esptool.exe --port COM6 write_flash 0x0 "$W\\bootloader.bin" 0x8000
expect 2 "[Errno 2] No such file or directory: 'Z:\\\\" esptool.exe --port COM6 write_flash 0x0 "$W\\missing.bin"
expect 2 "[Errno 13] Permission denied" esptool.exe --port COM6 write_flash 0x0 "$W\\folder.bin"
expect 2 "Detected overlap at address: 0x4000 for file: $W\\partition-table.bin" esptool.exe --port COM6 write_flash \
  0x0 "$W\\bootloader.bin" 0x4000 "$W\\partition-table.bin"
expect 2 "will not fit in 4194304 bytes of flash" esptool.exe --port COM6 "${esp_write[@]}" 0x3ff000 "$W\\bootloader.bin"
# The control port is no module's; a port the world does not hold cannot be opened.
expect 2 "Failed to connect to ESP32-S3: No serial data received." esptool.exe --port COM5 "${esp_write[@]}" "${esp_images[@]}"
expect 2 "Could not open COM9, the port is busy or doesn't exist." esptool.exe --port COM9 --connect-attempts 8 read_mac
[[ ! -e $world/esp.flash ]] || fail "a refused write wrote the module's flash"
expect 2 "This chip is ESP32-S3 not ESP32-C3. Wrong --chip argument?" esptool.exe --port COM6 --chip esp32c3 read_mac
expect 0 "Detecting chip type... ESP32-S3" esptool.exe --port COM6 --connect-attempts 8 read_mac
expect 0 "Leaving..." esptool.exe --port COM6 "${esp_write[@]}" "${esp_images[@]}"
for image in bootloader.bin:0 partition-table.bin:32768 ota_data_initial.bin:53248 esp32-fw.bin:65536; do
  file=${image%%:*} offset=${image##*:}
  cmp -s -n "$(stat -c %s "$images/$file")" "$images/$file" <(tail -c +$((offset + 1)) "$world/esp.flash") ||
    fail "$file is not at $offset in the module's flash"
done

# The board running has no boot loader; in DFU mode its module is gone.
expect 0 "Please report bugs" dfu-util.exe -l
grep -q -F "Found DFU" "$work/tool.out" && fail "dfu-util lists a boot loader while the board runs"
expect 74 "No DFU capable USB device available" dfu-util.exe "${dfu_write[@]}" "$W\\mcu-fw.bin"
world_state dfu-mode sentrox-30
expect 2 "Could not open COM6, the port is busy or doesn't exist." esptool.exe --port COM6 --connect-attempts 8 read_mac
expect 0 'Found DFU: [7b3e:0504] ver=0200, devnum=5, cfg=1, intf=0, path="1-1", alt=0, name="@External Flash  /0x90000000/64*064Kg", serial="205E37A84B31"' \
  dfu-util.exe -l
expect 64 "invalid option -- 'x'" dfu-util.exe -x
expect 64 "Error: Unexpected argument: 1-1" dfu-util.exe -l 1-1
expect 66 "Could not open file $W\\missing.bin for reading" dfu-util.exe "${dfu_write[@]}" "$W\\missing.bin"
expect 74 "No DFU capable USB device available" dfu-util.exe -d ,7b3e:0504 -p 1-1.2 -s 0x90000000:leave:mass-erase:force -D "$W\\mcu-fw.bin"
expect 74 "No DFU capable USB device available" dfu-util.exe -d ,7b3e:0502 -p 1-1 -s 0x90000000:leave:mass-erase:force -D "$W\\mcu-fw.bin"
expect 64 "The mass erase command can only be used with force" dfu-util.exe -d ,7b3e:0504 -p 1-1 -s 0x90000000:leave:mass-erase -D "$W\\mcu-fw.bin"
expect 64 "Invalid dfuse modifier: reboot" dfu-util.exe -d ,7b3e:0504 -p 1-1 -s 0x90000000:reboot -D "$W\\mcu-fw.bin"
expect 64 "Last page at 0x0803ffff is not writeable" dfu-util.exe -d ,7b3e:0504 -p 1-1 -s 0x08000000:leave -D "$W\\mcu-fw.bin"
expect 74 "SET_ADDRESS not correctly executed" dfu-util.exe -d ,7b3e:0504 -p 1-1 -s 0x08000000:leave:mass-erase:force -D "$W\\mcu-fw.bin"
expect 0 "File downloaded successfully" dfu-util.exe "${dfu_write[@]}" "$W\\mcu-fw.bin"
grep -q -F "Transitioning to dfuMANIFEST state" "$work/tool.out" || fail "no leave after the write"
[[ $(stat -c %s "$world/mcu.flash") -eq 4194304 ]] || fail "the MCU's flash is not 4 MiB"
cmp -s -n 262144 "$images/mcu-fw.bin" "$world/mcu.flash" || fail "the image is not at the flash's start"
[[ $(tail -c +262145 "$world/mcu.flash" | tr -d '\377' | wc -c) -eq 0 ]] || fail "the rest of the flash is not erased"
# The board restarted with its new firmware.
expect 0 "Please report bugs" dfu-util.exe -l
grep -q -F "Found DFU" "$work/tool.out" && fail "the boot loader is still there after the leave"
expect 0 "MAC: f4:12:fa:00:00:01" esptool.exe --port COM6 --connect-attempts 8 read_mac

# PowerShell: any script but the program's four is refused.
expect 1 "ParserError" powershell.exe -Command "Get-PnpDevice"
expect 1 "ParserError" powershell.exe -Command "\$d = Get-PnpDevice -Class Ports -FriendlyName '*(COM5)*'; if(\$d){ \$d.InstanceId }"
expect 1 "CmdletizationQuery_NotFound,Get-PnpDeviceProperty" powershell.exe -Command \
  "(Get-PnpDeviceProperty -InstanceId 'USB\\VID_7B3E&PID_0504\\205E37A84B31' -KeyName 'DEVPKEY_Device_Parent').Data"
expect 0 "USB\\VID_7B3E&PID_0507\\6&2A3B4C5D&0&2" powershell.exe -Command \
  "\$d = Get-PnpDevice | Where-Object { \$_.InstanceId -match 'vid_7b3e.*pid_0507' }; if(\$d){ \$d[0].InstanceId }"
expect 0 "USB\\VID_303A&PID_1001&MI_00\\7&3B4C5D6E&0&0000" powershell.exe -Command \
  "\$d = Get-PnpDevice -Class Ports -FriendlyName 'USB Serial Device (COM[6])'; if(\$d){ \$d[0].InstanceId }"

echo "wine world test passed: $cases stand-in runs"
