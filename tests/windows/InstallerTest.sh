#!/usr/bin/env bash
# The Windows installer under Wine, as an administrator uses it:
# - one made with a firmware package (a Sentrox 30's images): a silent install puts exactly the program,
#   dfu-util.exe, the uninstaller and the images under Program Files, a Start menu entry whose target
#   starts the program, and an Apps & features entry (publisher, version, size, icon, uninstall commands);
#   installing again while the program runs fails; the silent uninstall that entry names leaves nothing of
#   the program on the PC but the user's log;
# - the build's own (no images) installed elsewhere: an uninstall that cannot start the program, which
#   removes its driver package and certificate, ends with code 2 and removes nothing.
#   InstallerTest.sh <build's installer> <make-installer.sh> <program .exe> <dfu-util.exe> <icon .ico>
#                    <version> <link-target.exe>
set -euo pipefail

built_installer=$1 make_installer=$2 program=$3 dfu_util=$4 icon=$5 version=$6 link_target=$7
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/program-test.sh
source "$here/../support/program-test.sh"
# shellcheck source=wine.sh
source "$here/wine.sh"
# shellcheck source=../../tools/simulator/package-images.sh
source "$here/../../tools/simulator/package-images.sh"

product="Sentrox Firmware Updater"
[[ $(basename "$built_installer") == "Sentrox-Firmware-Updater-Setup-$version.exe" ]] ||
  fail "the build's installer is named $(basename "$built_installer")"
[[ -s $built_installer ]] || fail "the build made no installer"

write_package_images "$work/package/Images/sentrox-30" mcu-fw.bin "1.4.2" "2.0.1"
installer=$work/Sentrox-Firmware-Updater-Setup-$version.exe
bash "$make_installer" "$program" "$dfu_util" "$icon" "$version" "$installer" "$work/package" >"$work/makensis.out" 2>&1 ||
  fail "makensis failed"

start_xvfb
start_wine_prefix
drive_c=$WINEPREFIX/drive_c
folder=$drive_c/Program\ Files/$product
uninstall_key="HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$product"
log_file=$(documents_folder)/Vantorel/sentrox-updater.log

# Wine's menu builder would mirror the Start menu entry on the Linux desktop, which no Windows PC has.
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winemenubuilder.exe=d"

# What lies on drive C, Windows' own folder and the temporary folders left out, and in the home folder,
# where Wine links the user's Documents and the other folders of theirs (its own Linux desktop folders
# left out).
drive_files() {
  (cd "$drive_c" && find . -path ./windows -prune -o -path './users/*/Temp' -prune -o -print | sort)
  (cd "$HOME" && find . -path ./.config -prune -o -path ./.local -prune -o -print | sed 's|^\.|home|' | sort)
}
# reg_value NAME: one value of the uninstall entry, as Windows' reg.exe reads it.
reg_value() {
  wine reg query "$uninstall_key" /v "$1" 2>/dev/null | tr -d '\r' |
    sed -n "s/^ *$1 *REG_[A-Z_]* *//p"
}

drive_files >"$work/before.txt"
timeout -k 5 120 wine "$installer" /S >"$work/install.out" 2>&1 || fail "the silent install ended with $?"

# Exactly what was installed, byte for byte.
(cd "$folder" && find . -type f | sort) >"$work/installed.txt"
(cd "$work/package" && find Images -type f | sed 's|^|./|' && printf './%s\n' "$product.exe" dfu-util.exe Uninstall.exe) |
  sort >"$work/expected.txt"
diff "$work/expected.txt" "$work/installed.txt" >&2 || fail "the installed files differ from the ones above"
cmp -s "$program" "$folder/$product.exe" || fail "the installed program is not the built one"
cmp -s "$dfu_util" "$folder/dfu-util.exe" || fail "the installed dfu-util.exe is not the built one"
while read -r image; do
  cmp -s "$work/package/$image" "$folder/$image" || fail "the installed $image is not the package's"
done < <(cd "$work/package" && find Images -type f)

# The Apps & features entry.
windows_folder="C:\\Program Files\\$product"
expect_value() {
  local value
  value=$(reg_value "$1")
  [[ $value == "$2" ]] || fail "$1 is '$value', not '$2'"
}
expect_value DisplayName "$product"
expect_value DisplayVersion "$version"
expect_value Publisher "Vantorel"
expect_value DisplayIcon "$windows_folder\\$product.exe,0"
expect_value InstallLocation "$windows_folder"
expect_value UninstallString "\"$windows_folder\\Uninstall.exe\""
expect_value QuietUninstallString "\"$windows_folder\\Uninstall.exe\" /S"
# In KB: the installed files' bytes, give or take the rounding of each file.
size_kb=$(($(reg_value EstimatedSize)))
bytes=$(cd "$folder" && find . -type f -printf '%s\n' | awk '{ n += $1 } END { print n }')
files=$(wc -l <"$work/installed.txt")
((size_kb >= bytes / 1024 - files && size_kb <= bytes / 1024 + files)) ||
  fail "EstimatedSize is $size_kb KB for $bytes bytes in $files files"

# The Start menu entry, read by the Windows shell, starts the installed program.
entry='C:\ProgramData\Microsoft\Windows\Start Menu\Programs\'"$product.lnk"
wine "$link_target" "$entry" 2>"$work/link.out" | tr -d '\r' >"$work/link.txt" || fail "the Start menu entry cannot be read"
[[ $(sed -n 1p "$work/link.txt") == "$windows_folder\\$product.exe" ]] ||
  fail "the Start menu entry starts '$(sed -n 1p "$work/link.txt")'"
[[ -z $(sed -n 2p "$work/link.txt") ]] || fail "the Start menu entry gives arguments"
wine "$(sed -n 1p "$work/link.txt")" >"$work/program.out" 2>&1 &
app_pid=$!
window=$(wait_for_window "$product") || fail "the installed program opened no window"
wait_for_file "$log_file" || fail "the installed program wrote no log at $log_file"
grep -q -F "} $product $version starting" "$log_file" || fail "no start line in the log"
# Installing again while it runs cannot replace it: the install fails rather than skip the program.
rc=0
timeout -k 5 120 wine "$installer" /S >"$work/install-running.out" 2>&1 || rc=$?
[[ $rc -eq 2 ]] || fail "an install over the running program ended with $rc, not 2"
close_with_alt_f4_and_expect_clean_exit "$window"
cp "$log_file" "$work/log-before-uninstall"

# The silent uninstall as Apps & features runs it. The uninstaller runs a copy of itself, so the one
# started returns at once: it has done once its entry and its folder are gone.
quiet=$(reg_value QuietUninstallString)
[[ $quiet =~ ^\"(.*)\"\ /S$ ]] || fail "QuietUninstallString '$quiet' is not a quoted path and /S"
timeout -k 5 60 wine "${BASH_REMATCH[1]}" /S >"$work/uninstall.out" 2>&1 || fail "the silent uninstall ended with $?"
for _ in $(seq 1 1200); do
  [[ ! -e $folder ]] && ! wine reg query "$uninstall_key" >/dev/null 2>&1 && break
  sleep 0.05
done
[[ ! -e $folder ]] || fail "the program's folder is still there: $(cd "$folder" && find . -type f | tr '\n' ' ')"
wine reg query "$uninstall_key" >/dev/null 2>&1 && fail "the Apps & features entry is still there"
drive_files >"$work/after.txt"
comm -13 "$work/before.txt" "$work/after.txt" >"$work/left.txt"
[[ $log_file -ef $HOME/Vantorel/sentrox-updater.log ]] || fail "Documents is not where Wine is known to link it"
printf '%s\n' home/Vantorel home/Vantorel/sentrox-updater.log >"$work/log-only.txt"
diff "$work/log-only.txt" "$work/left.txt" >&2 || fail "the uninstall left more (or less) than the log"
# The uninstall's removal of the driver adds its lines to the log; what was there stays.
cmp -s -n "$(stat -c %s "$work/log-before-uninstall")" "$work/log-before-uninstall" "$log_file" ||
  fail "the uninstall cut the log"
grep -q -F -- '--remove-driver: no driver package' "$log_file" || fail "the uninstall did not have the program remove the driver"

# The build's installer, elsewhere (a folder whose name the uninstaller's in-place form can take), with
# the program gone before the uninstall: it cannot remove the driver package, so it removes nothing.
other='C:\SentroxUpdater'
other_folder=$drive_c/SentroxUpdater
timeout -k 5 120 wine "$built_installer" /S "/D=$other" >"$work/install2.out" 2>&1 ||
  fail "the silent install of the build's installer ended with $?"
[[ -f $other_folder/$product.exe && -f $other_folder/dfu-util.exe ]] || fail "the build's installer put no program there"
[[ -e $other_folder/Images ]] && fail "the build's installer, given no firmware package, installed an Images folder"
expect_value InstallLocation "$other"
rm "$other_folder/$product.exe"
rc=0
timeout -k 5 60 wine "$other_folder/Uninstall.exe" /S "_?=$other" >"$work/uninstall2.out" 2>&1 || rc=$?
[[ $rc -eq 2 ]] || fail "an uninstall that could not remove the driver package ended with $rc, not 2"
[[ -f $other_folder/dfu-util.exe && -f $other_folder/Uninstall.exe ]] || fail "the refused uninstall removed files"
wine reg query "$uninstall_key" >/dev/null 2>&1 || fail "the refused uninstall removed the Apps & features entry"

echo "installer test passed"
