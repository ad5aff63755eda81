#!/usr/bin/env bash
# The uninstaller's call under Wine: "--remove-driver" takes this program's driver packages out of the
# driver store (Windows' INF folder holds each as oemN.inf), leaves another maker's alone, opens no window
# and ends with 0 once none is left, also when there was none; while an updater runs it keeps everything
# and ends with 1.
#   WineRemoveDriverTest.sh <exe>
set -euo pipefail

exe=$1
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/program-test.sh
source "$here/../support/program-test.sh"
# shellcheck source=wine.sh
source "$here/wine.sh"

start_xvfb
start_wine_prefix
title="Sentrox Firmware Updater"
app=$(install_beside_tools "$exe")
log_file=$(documents_folder)/Vantorel/sentrox-updater.log
inf_folder=$WINEPREFIX/drive_c/windows/inf

# A package as the driver step writes it, and another maker's for the same identity.
ours() {
  printf '%s\r\n' "; Written by the Sentrox Firmware Updater for its DFU devices" "[Version]" \
    'Signature = "$Windows NT$"' "CatalogFile = sentrox-dfu.cat" "[Devices.NTamd64]" \
    '%Device% = Install, USB\VID_7B3E&PID_0105' >"$1"
}
printf '%s\r\n' "; Another maker's WinUSB package" "[Version]" 'Signature = "$Windows NT$"' \
  "[Devices.NTamd64]" '%Device% = Install, USB\VID_7B3E&PID_0105' >"$inf_folder/oem41.inf"
ours "$inf_folder/oem40.inf"
ours "$inf_folder/oem42.inf"

remove_driver() {
  local rc=0
  timeout -k 5 60 wine "$app" --remove-driver >"$work/remove.out" 2>&1 || rc=$?
  echo "$rc"
}

[[ $(remove_driver) -eq 0 ]] || fail "--remove-driver did not end with 0: $(tail -n 3 "$log_file")"
[[ ! -e $inf_folder/oem40.inf && ! -e $inf_folder/oem42.inf ]] || fail "a package of ours is still in the store"
[[ -e $inf_folder/oem41.inf ]] || fail "another maker's package was removed"
grep -q -F -- "--remove-driver: no driver package of this program's is left" "$log_file" ||
  fail "the log does not say that none is left"
grep -q -F "starting" "$log_file" && fail "the removal started the workflow"
[[ -z $(xdotool search --name "^${title}\$" 2>/dev/null || true) ]] || fail "the removal opened a window"

# Nothing left to remove is no failure.
[[ $(remove_driver) -eq 0 ]] || fail "a second --remove-driver did not end with 0"

# While an updater runs, its driver stays where it is.
ours "$inf_folder/oem40.inf"
wine "$app" >"$work/app.out" 2>&1 &
app_pid=$!
window=$(wait_for_window "$title") || fail "no window titled '$title'"
[[ $(remove_driver) -eq 1 ]] || fail "--remove-driver did not end with 1 while the updater runs"
[[ -e $inf_folder/oem40.inf ]] || fail "the package was removed while the updater runs"
grep -q -F -- "--remove-driver: Sentrox Firmware Updater is running; close it and remove the driver again" \
  "$log_file" || fail "the log does not say that the updater runs"
close_with_alt_f4_and_expect_clean_exit "$window"

echo "wine remove-driver test passed"
