#!/usr/bin/env bash
# Makes the Windows installer with NSIS's makensis from installer.nsi beside this script.
#   make-installer.sh <program .exe> <dfu-util.exe> <icon .ico> <version> <installer .exe> [firmware package]
# The firmware package is a folder that holds an Images folder (one folder per model), which the installer
# then puts beside the program.
set -euo pipefail

program=$1 dfu_util=$2 icon=$3 version=$4 out=$5 package=${6:-}
here=$(cd "$(dirname "$0")" && pwd)

defines=(-DVERSION="$version" -DPROGRAM_FILE="$program" -DDFU_UTIL_FILE="$dfu_util" -DICON_FILE="$icon")
if [[ -n $package ]]; then
  [[ -d $package/Images ]] || { echo "make-installer: no Images folder in the firmware package $package" >&2; exit 1; }
  defines+=(-DIMAGES_DIR="$(cd "$package/Images" && pwd)")
fi

# Written under another name first, so that a failed run leaves no installer behind that looks whole.
rm -f "$out"
makensis -V2 -NOCD -INPUTCHARSET UTF8 "${defines[@]}" -DOUT_FILE="$out.part" "$here/installer.nsi"
mv "$out.part" "$out"
