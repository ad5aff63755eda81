#!/usr/bin/env bash
# What the built .exe holds, read back from its resources (icoutils' wrestool) and its headers (objdump):
# a GUI program that imports only Windows' own DLLs, with no debug information but a link to the debug
# file beside the build that matches it, the administrator manifest byte for byte as written, the version
# block with the one version in its fixed part and its strings, and both icon groups with the 16/32/48 and
# 256 images, the 256 one the artwork's.
#   ExeResourcesTest.sh <exe> <manifest> <icon-256.png> <version> <objdump> <debug file>
set -euo pipefail

exe=$1 manifest=$2 icon_big=$3 version=$4 objdump=$5 debug_file=$6

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# shellcheck source=imports.sh
source "$(dirname "$0")/imports.sh"

headers=$("$objdump" -p "$exe")
grep -q "^Subsystem.*(Windows GUI)" <<<"$headers" || fail "not a Windows GUI program"
expect_only_windows_dlls "$headers"

# Stripped: no debug sections and no symbol table; the debug file has them, and the link names it and
# carries its CRC-32, as a debugger checks it.
sections=$("$objdump" -h "$exe")
! grep -q -E '\s\.debug_' <<<"$sections" || fail "the program holds debug sections"
LC_ALL=C "$objdump" -t "$exe" | grep -q -x 'no symbols' || fail "the program keeps its symbol table"
grep -q -E '\s\.debug_info\s' <(LC_ALL=C "$objdump" -h "$debug_file") || fail "$debug_file holds no debug information"
"${objdump%objdump}objcopy" --dump-section .gnu_debuglink="$work/link" "$exe" "$work/stripped-copy" ||
  fail "the program has no debug link"
python3 - "$work/link" "$debug_file" <<'PY' || fail "the debug link does not name $debug_file with its checksum"
import os, struct, sys, zlib
link = open(sys.argv[1], "rb").read()
name, rest = link.split(b"\0", 1)
crc = struct.unpack("<I", link[len(link) - 4:])[0]
data = open(sys.argv[2], "rb").read()
sys.exit(0 if name.decode() == os.path.basename(sys.argv[2]) and crc == zlib.crc32(data) else 1)
PY

# RT_MANIFEST 1, as the loader looks for it in a program.
wrestool -x --raw --type=24 --name=1 "$exe" >"$work/manifest" 2>/dev/null || fail "no manifest resource"
cmp -s "$work/manifest" "$manifest" || fail "the manifest resource differs from $manifest"
grep -q -F '<requestedExecutionLevel level="requireAdministrator" uiAccess="false"/>' "$work/manifest" ||
  fail "manifest does not ask for elevation"
grep -q -F 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' "$work/manifest" ||
  fail "manifest lacks Common Controls 6"
# Windows 10 and 11 share one identifier; without it Windows treats the program as written for Vista.
grep -q -F '<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>' "$work/manifest" ||
  fail "manifest does not name Windows 10/11 as supported"
grep -q -F '<dpiAwareness xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">PerMonitorV2, PerMonitor</dpiAwareness>' \
  "$work/manifest" || fail "manifest is not per-monitor DPI aware"
grep -q -F '<dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true/pm</dpiAware>' \
  "$work/manifest" || fail "manifest lacks the per-monitor fallback for older Windows 10"
grep -q -F '<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true</longPathAware>' \
  "$work/manifest" || fail "manifest is not long-path aware"
xmllint --noout "$work/manifest" 2>/dev/null || fail "the manifest is not well-formed XML"

# The version block: VS_FIXEDFILEINFO after its signature, then the string table in UTF-16.
wrestool -x --raw --type=16 "$exe" >"$work/version" 2>/dev/null || fail "no version resource"
IFS=. read -r v1 v2 v3 v4 <<<"$version"
hex=$(od -An -tx1 -v "$work/version" | tr -d ' \n')
at=$(grep -bo "bd04effe" <<<"$hex" | head -1 | cut -d: -f1) || true
[[ -n $at ]] || fail "version block has no fixed file information"
u32() { local h=${hex:$1:8}; echo $((16#${h:6:2}${h:4:2}${h:2:2}${h:0:2})); }
# VS_FIXEDFILEINFO: byte b of it is hex digit at + 2b.
field() { u32 $((at + 2 * $1)); }
dotted() { local ms ls; ms=$(field "$1") ls=$(field $(($1 + 4))); echo "$((ms >> 16)).$((ms & 0xffff)).$((ls >> 16)).$((ls & 0xffff))"; }
[[ $(dotted 8) == "$version" ]] || fail "file version is $(dotted 8), not $version"
[[ $(dotted 16) == "$version" ]] || fail "product version is $(dotted 16), not $version"
[[ $(field 32) -eq $((0x00040004)) ]] || fail "FILEOS is $(printf 0x%08x "$(field 32)"), not VOS_NT_WINDOWS32"
[[ $(field 36) -eq 1 ]] || fail "FILETYPE is $(field 36), not VFT_APP"
# Each entry is its sizes, the key and the value, padded with zeros: one line each once the zeros go.
strings=$(iconv -f UTF-16LE -t UTF-8 "$work/version" 2>/dev/null | tr '\0' '\n' | grep -a -v '^$')
for pair in "CompanyName=Vantorel" "FileDescription=Sentrox Firmware Updater" "FileVersion=$version" \
  "ProductName=Sentrox Firmware Updater" "ProductVersion=$version" "OriginalFilename=Sentrox Firmware Updater.exe" \
  "LegalCopyright=Copyright (C) 2026 Vantorel. GNU General Public License version 3."; do
  key=${pair%%=*} value=${pair#*=}
  grep -a -A1 "$key\$" <<<"$strings" | tail -1 | grep -q -x -F "$value" ||
    fail "version block lacks $key \"$value\""
done

for group in IDI_ICON1 IDI_ICON2; do
  wrestool -x --type=14 --name="$group" "$exe" >"$work/$group.ico" 2>/dev/null || fail "no icon group $group"
  sizes=$(icotool -l "$work/$group.ico" | sed -n 's/.*--width=\([0-9]*\).*--bit-depth=32.*/\1/p' | sort -n | tr '\n' ' ')
  [[ $sizes == "16 32 48 256 " ]] || fail "$group has images of ${sizes:-no} sizes, not 16 32 48 256 at 32 bits"
  icotool -x --width=256 -o "$work/$group-256.png" "$work/$group.ico"
  # JUCE re-encodes the picture through premultiplied alpha: half-transparent edges may move by one step.
  diff=$(compare -metric AE -fuzz 1% "$work/$group-256.png" "$icon_big" null: 2>&1 || true)
  [[ $diff == 0 ]] || fail "$group's 256 image differs from $icon_big in $diff pixels"
done

echo "exe resources test passed"
