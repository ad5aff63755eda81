#!/usr/bin/env bash
# What a Windows build embeds, produced here with JUCE's own resource tool from this build's settings:
# the version block with the one version text, both icon groups with the 16/32/48 and 256 PNG images,
# and the manifest asking for elevation and Common Controls 6.
set -euo pipefail

juceaide=$1 info_file=$2 icon_big=$3 icon_small=$4 manifest=$5 version=$6

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$juceaide" winicon "$work/icon.ico" "$icon_big" "$icon_small" >/dev/null

# ICO directory: count at byte 4, then 16-byte entries (width, height, ..., bit count at +6, offset at +12).
u16() { od -An -tu2 -j "$2" -N2 "$1" | tr -d ' '; }
u32() { od -An -tu4 -j "$2" -N4 "$1" | tr -d ' '; }
count=$(u16 "$work/icon.ico" 4)
[[ $count -eq 4 ]] || fail "icon has $count images, not 4"
sizes=()
for ((i = 0; i < count; i++)); do
  entry=$((6 + 16 * i))
  width=$(od -An -tu1 -j "$entry" -N1 "$work/icon.ico" | tr -d ' ')
  bits=$(u16 "$work/icon.ico" $((entry + 6)))
  offset=$(u32 "$work/icon.ico" $((entry + 12)))
  magic=$(od -An -c -j $((offset + 1)) -N3 "$work/icon.ico" | tr -d ' ')
  [[ $bits -eq 32 ]] || fail "image $i has $bits bits per pixel"
  if [[ $width -eq 0 ]]; then
    [[ $magic == PNG ]] || fail "the 256 x 256 image is not a PNG"
    sizes+=(256)
  else
    sizes+=("$width")
  fi
done
[[ ${sizes[*]} == "16 32 48 256" ]] || fail "icon sizes are ${sizes[*]}"

# On Windows JUCE records the generated icon in the info file before writing the resource script.
sed "s|ICON_FILE\x1f\x1e|ICON_FILE\x1f$work/icon.ico\x1e|" "$info_file" >"$work/Info.txt"
"$juceaide" rcfile "$work/Info.txt" "$work/resources.rc" >/dev/null
rc=$(cat "$work/resources.rc")

IFS=. read -r v1 v2 v3 v4 <<<"$version"
expect() { grep -q -F -- "$1" <<<"$rc" || fail "resource script lacks: $1"; }
# The build puts a version block of its own in place of JUCE's, through the script's hook.
expect $'#ifdef JUCE_USER_DEFINED_RC_FILE\n #include JUCE_USER_DEFINED_RC_FILE\n#else'
expect "FILEVERSION  $v1,$v2,$v3,$v4"
expect 'BLOCK "040904E4"'
expect 'VALUE "Translation", 0x409, 1252'
expect 'VALUE "CompanyName",  "Vantorel\0"'
expect 'VALUE "FileDescription",  "Sentrox Firmware Updater\0"'
expect "VALUE \"FileVersion\",  \"$version\\0\""
expect 'VALUE "ProductName",  "Sentrox Firmware Updater\0"'
expect "VALUE \"ProductVersion\",  \"$version\\0\""
expect 'IDI_ICON1 ICON DISCARDABLE "icon.ico"'
expect 'IDI_ICON2 ICON DISCARDABLE "icon.ico"'

grep -q -F '<requestedExecutionLevel level="requireAdministrator" uiAccess="false"/>' "$manifest" ||
  fail "manifest does not ask for elevation"
grep -q -F 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' "$manifest" ||
  fail "manifest lacks Common Controls 6"

echo "windows resources test passed"
