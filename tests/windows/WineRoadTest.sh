#!/usr/bin/env bash
# The healthy road of a Sentrox 30 through the Windows program under Wine, driven as a user drives it, from a
# driver store without the program's package to its removal by the uninstaller's call: the board's control
# port and its module's port are pseudo-terminals mapped to COM5 and COM6, the board's USB devices are
# written into Wine's device registry (wine-world.exe), the three calls Wine's config manager
# leaves out read that tree (the setupapi.dll beside the program), and a 60 Hz vertical blank, which Wine
# leaves out too, lets the window draw what changes (the dxgi.dll beside it). PowerShell, esptool and
# dfu-util are Windows stand-ins that answer from the same registry and write the world's flash files.
# With "store-refused", the driver store refuses the package: E004 before anything is written. With
# "unbound-dfu", the board waits in DFU mode from an update that did not finish, with no driver, and the
# installation onto it does not take (Wine's DiInstallDriverW does nothing): E004, nothing written.
#   WineRoadTest.sh <exe> <folder of the Windows test programs and shims> [store-refused | unbound-dfu]
set -euo pipefail

exe=$1 built=$2 find_button=$2/find-button-windows.exe mode=${3:-updated}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/program-test.sh
source "$here/../support/program-test.sh"
# shellcheck source=wine.sh
source "$here/wine.sh"
# shellcheck source=../e2e/screen.sh
source "$here/../e2e/screen.sh"

start_xvfb
start_wine_prefix
title="Sentrox Firmware Updater"
board_pid=
trap 'stop_board; end_wine; cleanup' EXIT
stop_board() {
  [[ -n $board_pid ]] || return 0
  kill "$board_pid" 2>/dev/null || true
  wait "$board_pid" 2>/dev/null || true
  board_pid=
}

# The program as it is installed, with the package of a Sentrox 30 (the maker's layout) and the tools
# beside it; Wine's own setupapi and dxgi go beside it under other names, for the shims to hand everything
# else to.
app=$(install_beside_tools "$exe")
folder=$(dirname "$app")
for module in setupapi dxgi; do
  wine_dll=
  for candidate in /usr/lib/x86_64-linux-gnu/wine/x86_64-windows /usr/lib/wine/x86_64-windows; do
    [[ -f $candidate/$module.dll ]] && wine_dll=$candidate/$module.dll && break
  done
  [[ -n $wine_dll ]] || fail "Wine's $module.dll not found"
  cp "$wine_dll" "$folder/w$module.dll"
  cp "$built/$module.dll" "$folder/$module.dll"
done
for tool in esptool dfu-util wine-world; do
  cp "$built/$tool.exe" "$folder/"
done
cp "$built/powershell.exe" "$WINEPREFIX/drive_c/windows/system32/WindowsPowerShell/v1.0/powershell.exe"
images=$folder/Images/sentrox-30
# shellcheck source=../../tools/simulator/package-images.sh
source "$here/../../tools/simulator/package-images.sh"
write_package_images "$images" mcu-fw.bin 1.0.14 1.0.6

world=$work/world
mkdir -p "$world"
SENTROX_WINE_WORLD=$(winepath -w "$world" 2>/dev/null) || fail "no Windows path for $world"
export SENTROX_WINE_WORLD
# Only the programs in the program's folder take the shim; Wine's own services keep Wine's setupapi.
export WINEDLLOVERRIDES="mscoree,mshtml=;setupapi,dxgi=n,b"

# The board on its two lines; Wine reads its port mapping when its server starts.
python3 "$here/wine-board.py" --world "$world" --mcu 1.0.12 --esp 1.0.5 --written-mcu 1.0.14 --written-esp 1.0.6 \
  --on-dfu "wine '$folder/wine-world.exe' dfu-mode-as-stored sentrox-30" >"$work/board.out" 2>&1 &
board_pid=$!
for _ in $(seq 1 200); do
  [[ $(grep -c '^/dev/' "$work/board.out" 2>/dev/null) -eq 2 ]] && break
  sleep 0.05
done
control_line=$(grep -m 1 '^/dev/' "$work/board.out") || fail "the board did not start"
module_line=$(grep '^/dev/' "$work/board.out" | sed -n 2p)
[[ -n $module_line ]] || fail "the board gave no module port"
wine reg add 'HKLM\Software\Wine\Ports' /v COM5 /d "$control_line" /f >/dev/null 2>&1 || fail "COM5 not mapped"
wine reg add 'HKLM\Software\Wine\Ports' /v COM6 /d "$module_line" /f >/dev/null 2>&1 || fail "COM6 not mapped"
timeout 30 wineserver -k >/dev/null 2>&1 || true
initial=running
[[ $mode != unbound-dfu ]] || initial=dfu-mode-as-stored
wine "$folder/wine-world.exe" "$initial" sentrox-30 >"$work/world.out" 2>&1 || fail "the board's devices were not written"

# A Windows program's lines end in CRLF.
cat >"$work/find-button" <<SCRIPT
#!/usr/bin/env bash
set -o pipefail
wine '$find_button' "\$(winepath -w "\$1")" 2>/dev/null | tr -d '\r'
SCRIPT
chmod +x "$work/find-button"
export FIND_BUTTON=$work/find-button

# A file where Windows' INF folder should be: the store cannot take the package.
if [[ $mode == store-refused ]]; then
  rm -rf "$WINEPREFIX/drive_c/windows/inf"
  : >"$WINEPREFIX/drive_c/windows/inf"
fi

log_file=$(documents_folder)/Vantorel/sentrox-updater.log
wine "$app" >"$work/app.out" 2>&1 &
app_pid=$!
# A failure shows the end of the program's log beside what each program printed.
ln -s "$log_file" "$work/updater-log.out"
window=$(wait_for_window "$title") || fail "no window titled '$title'"

see() {
  if ! wait_for_screen "$window" "$1" "${2:-30}"; then
    shoot "$window" "$work/last.png" || true
    fail "the screen never said \"$1\": $(screen_text "$work/last.png" || true)"
  fi
  echo "wine road: saw \"$1\""
}
# GDI's small grey captions do not read: the ready screen counts once its two values, each read from its own
# place, name the device and the version offered.
ready_with() {
  local version="" device="" deadline=$((SECONDS + 60))
  while ((SECONDS < deadline)); do
    if shoot "$window" "$work/ready.png"; then
      device=$(screen_text_in "$work/ready.png" 295x25+40+361)
      version=$(screen_text_in "$work/ready.png" 295x25+40+431)
      [[ $device == "Sentrox 30" && $version == "$1" ]] && break
    fi
    sleep 0.2
  done
  [[ $device == "Sentrox 30" && $version == "$1" ]] ||
    fail "no ready screen offering $1 to the Sentrox 30 (it says \"$device\" and \"$version\")"
  echo "wine road: offered $1"
}
press() {
  click_action "$window" || fail "no action button to press"
}
logged() {
  grep -q -F -- "$1" "$log_file" || fail "the log does not say \"$1\""
}

# The certificate the driver step placed, by the thumbprint the log names, in a local machine store.
certificate_in() {
  local thumbprint
  thumbprint=$(sed -n 's/.*Driver certificate \([0-9A-F]\{40\}\) placed in Root.*/\1/p' "$log_file" | head -n 1)
  [[ -n $thumbprint ]] || fail "the log names no certificate placed in Root"
  wine reg query "HKLM\\Software\\Microsoft\\SystemCertificates\\$1\\Certificates\\$thumbprint" >/dev/null 2>&1
}

if [[ $mode == unbound-dfu ]]; then
  see "Plug in the power cord and turn on your Sentrox"
  press
  see "is in firmware update mode, so its firmware will be written again"
  press
  see "E004: Failed to install USB driver" 60
  logged "Windows installed the driver package, but the device is driven by nothing and not by WinUSB"
  # "Retry" tries the installation again with the package the store holds now: nothing is added twice.
  press
  for _ in $(seq 1 400); do
    grep -q -F "The driver package for 7B3E:0504 is in the driver store" "$log_file" && break
    sleep 0.05
  done
  logged "The driver package for 7B3E:0504 is in the driver store"
  see "E004: Failed to install USB driver" 60
  [[ $(grep -c -F "added to the driver store as" "$log_file") -eq 1 ]] || fail "the package was added twice"
  ! grep -q -s -F "dfu-util" "$world/calls.log" || fail "dfu-util ran"
  close_with_alt_f4_and_expect_clean_exit "$window"
  echo "wine road test passed: the installation onto the device did not take, nothing was written"
  exit 0
fi
see "Plug in the power cord and turn on your Sentrox 30"
press
if [[ $mode == store-refused ]]; then
  see "E004: Failed to install USB driver" 60
  logged "Windows did not take the driver package into its store"
  ! grep -q -s -F "esptool" "$world/calls.log" || fail "esptool ran"
  ! grep -q -F "told to enter DFU mode" "$work/board.out" || fail "the board was told to enter DFU mode"
  # A certificate that vouches for no stored package does not stay.
  ! certificate_in Root && ! certificate_in TrustedPublisher || fail "the certificate stayed without its package"
  press # "Retry"
  see "Plug in the power cord and turn on your Sentrox 30"
  close_with_alt_f4_and_expect_clean_exit "$window"
  echo "wine road test passed: the store refused the package, nothing was written"
  exit 0
fi
ready_with 1.0.6
press
see "Make sure your Sentrox 30 is powered on and connected via USB-C." 60
press
ready_with 1.0.14
press
see "Firmware updated. You can now unplug the USB-C cable" 60
press # "Quit"
for _ in $(seq 1 600); do
  has_ended "$app_pid" && break
  sleep 0.05
done
has_ended "$app_pid" || fail "still running 30 s after \"Quit\""
rc=0
wait "$app_pid" || rc=$?
app_pid=
[[ $rc -eq 0 ]] || fail "exit code $rc after \"Quit\""

# The board's two flashes hold the package, each image at its place.
for image in bootloader.bin:0x0 partition-table.bin:0x8000 ota_data_initial.bin:0xd000 esp32-fw.bin:0x10000; do
  offset=${image#*:} file=$images/ESP32bin/${image%%:*}
  cmp -s -n "$(stat -c %s "$file")" -i "0:$((offset))" "$file" "$world/esp.flash" ||
    fail "the module's flash does not hold ${file##*/} at $offset"
done
size=$(stat -c %s "$images/mcu-fw.bin")
cmp -s -n "$size" "$images/mcu-fw.bin" "$world/mcu.flash" || fail "the main flash does not hold mcu-fw.bin"
[[ -z $(tail -c +$((size + 1)) "$world/mcu.flash" | tr -d '\377' | head -c 1) ]] ||
  fail "the main flash is not erased beyond the image"

logged "CDC: MCU version = 1.0.12"
# The driver package went into the store before the module was written, once: Windows bound it to the DFU
# device as it appeared (the world binds only a package whose stored catalog holds the INF's hash).
added=$(grep -n -F "added to the driver store as" "$log_file") || fail "no driver package was added to the store"
[[ $(wc -l <<<"$added") -eq 1 ]] || fail "the driver package was added more than once: $added"
written=$(grep -n -m 1 -F -- "esptool.exe" "$log_file" | cut -d: -f1)
((${added%%:*} < written)) || fail "the driver package was added after esptool ran"
logged "DFU device found with driver installed"
grep -q -F -- "--port COM6" "$world/calls.log" || fail "esptool was not given the module's port COM6"
grep -q -F -- "-p 1-1" "$world/calls.log" || fail "dfu-util was not pinned to the board's place 1-1"
grep -q -F "told to enter DFU mode" "$work/board.out" || fail "the board was never told to enter DFU mode"
# The uninstaller's call takes the package and its certificate off this PC again.
certificate_in Root && certificate_in TrustedPublisher || fail "the certificate is not in both stores"
timeout -k 5 60 wine "$app" --remove-driver >"$work/remove.out" 2>&1 || fail "--remove-driver failed (rc $?)"
! grep -l -s -F "Sentrox Firmware Updater" "$WINEPREFIX"/drive_c/windows/inf/*.inf || fail "a package is still in the store"
! certificate_in Root && ! certificate_in TrustedPublisher || fail "the certificate is still in a store"
echo "wine road test passed"
