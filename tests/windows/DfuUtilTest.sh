#!/usr/bin/env bash
# dfu-util.exe as the build puts it beside the program: it imports only Windows' own DLLs (libusb is linked
# in), and under Wine, which gives it no USB device, it starts, opens libusb, lists no device, and takes the
# program's download command line up to where it looks for the device.
#   DfuUtilTest.sh <dfu-util.exe> <objdump>
set -euo pipefail

tool=$1 objdump=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/program-test.sh
source "$here/../support/program-test.sh"
# shellcheck source=wine.sh
source "$here/wine.sh"
# shellcheck source=imports.sh
source "$here/imports.sh"

headers=$("$objdump" -p "$tool")
grep -q "^Subsystem.*(Windows CUI)" <<<"$headers" || fail "not a Windows console program"
expect_only_windows_dlls "$headers"

start_wine_prefix
export DISPLAY=no-display

# run NAME ARGUMENT...: runs the tool with its output in NAME.out and its exit code in `rc`.
run() {
  local name=$1
  shift
  rc=0
  timeout -k 5 60 wine "$tool" "$@" >"$work/$name.out" 2>&1 || rc=$?
}

run version -V
[[ $rc -eq 0 ]] || fail "-V ended with $rc"
grep -q -E '^dfu-util [0-9]+\.[0-9]+' "$work/version.out" || fail "-V does not name dfu-util and its version"

run list -v -l
[[ $rc -eq 0 ]] || fail "-l ended with $rc"
grep -q -E '^libusb version 1\.0\.[0-9]+' "$work/list.out" || fail "-l did not report the libusb it opened"
grep -q -E '^Found (DFU|Runtime)' "$work/list.out" && fail "-l lists a device where Wine has none"
grep -q -i 'cannot' "$work/list.out" && fail "-l reports a failure"

# The program's download line for a Sentrox 60, with an image that is there: the tool reads the image and
# then finds no device. A line it did not take would end in its usage text instead.
head -c 4096 /dev/urandom >"$work/mcu-fw.bin"
run download -d ,7b3e:0502 -s 0x90000000:leave:mass-erase:force -D "$(winepath -w "$work/mcu-fw.bin")"
grep -q -F 'No DFU capable USB device available' "$work/download.out" ||
  fail "the download did not get to looking for the device"
grep -q -i 'usage' "$work/download.out" && fail "the download line was refused"
[[ $rc -ne 0 ]] || fail "a download without a device ended with 0"

echo "dfu-util test passed"
