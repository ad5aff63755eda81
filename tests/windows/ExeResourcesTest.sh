#!/usr/bin/env bash
# What the built .exe holds, read back from its resources (icoutils' wrestool) and its headers (objdump):
# a GUI program that imports only Windows' own DLLs, the administrator manifest byte for byte as written,
# the version block with the one version text, and both icon groups with the 16/32/48 and 256 images,
# the 256 one the artwork's.
#   ExeResourcesTest.sh <exe> <manifest> <icon-256.png> <version> <objdump>
set -euo pipefail

exe=$1 manifest=$2 icon_big=$3 version=$4 objdump=$5

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# shellcheck source=imports.sh
source "$(dirname "$0")/imports.sh"

headers=$("$objdump" -p "$exe")
grep -q "^Subsystem.*(Windows GUI)" <<<"$headers" || fail "not a Windows GUI program"
expect_only_windows_dlls "$headers"

# RT_MANIFEST 1, as the loader looks for it in a program.
wrestool -x --raw --type=24 --name=1 "$exe" >"$work/manifest" 2>/dev/null || fail "no manifest resource"
cmp -s "$work/manifest" "$manifest" || fail "the manifest resource differs from $manifest"
grep -q -F '<requestedExecutionLevel level="requireAdministrator" uiAccess="false"/>' "$work/manifest" ||
  fail "manifest does not ask for elevation"
grep -q -F 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' "$work/manifest" ||
  fail "manifest lacks Common Controls 6"

# The version block: VS_FIXEDFILEINFO after its signature, then the string table in UTF-16.
wrestool -x --raw --type=16 "$exe" >"$work/version" 2>/dev/null || fail "no version resource"
IFS=. read -r v1 v2 v3 v4 <<<"$version"
hex=$(od -An -tx1 -v "$work/version" | tr -d ' \n')
at=$(grep -bo "bd04effe" <<<"$hex" | head -1 | cut -d: -f1) || true
[[ -n $at ]] || fail "version block has no fixed file information"
u32() { local h=${hex:$1:8}; echo $((16#${h:6:2}${h:4:2}${h:2:2}${h:0:2})); }
ms=$(u32 $((at + 16))) ls=$(u32 $((at + 24)))
[[ "$((ms >> 16)).$((ms & 0xffff)).$((ls >> 16)).$((ls & 0xffff))" == "$version" ]] ||
  fail "file version is $((ms >> 16)).$((ms & 0xffff)).$((ls >> 16)).$((ls & 0xffff)), not $version"
# Each entry is its sizes, the key and the value, padded with zeros: one line each once the zeros go.
strings=$(iconv -f UTF-16LE -t UTF-8 "$work/version" 2>/dev/null | tr '\0' '\n' | grep -a -v '^$')
for pair in "CompanyName=Vantorel" "FileDescription=Sentrox Firmware Updater" "FileVersion=$version" \
  "ProductName=Sentrox Firmware Updater" "ProductVersion=$version"; do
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
