#!/usr/bin/env bash
# The Debian package as a user gets it: built from this tree by CPack, its control data and maintainer
# scripts, its files unpacked into a scratch root, and the unpacked program started the way its desktop
# entry starts it, through its link in the PATH from some other working directory.
set -euo pipefail

build=$1 cpack=$2 close_window=$3 probe=$4 version=$5 guide=$6
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/program-test.sh
source "$here/../support/program-test.sh"

name=sentrox-firmware-updater
app_id=com.vantorel.SentroxFirmwareUpdater
title="Sentrox Firmware Updater"

"$cpack" --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.out" 2>&1 || fail "cpack failed"
debs=("$work"/out/*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || fail "not exactly one package: ${debs[*]}"
deb=${debs[0]}
echo "package $(basename "$deb"): $(stat -c %s "$deb") bytes"

field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == "$name" ]] || fail "package name '$(field Package)'"
[[ $(field Version) == "$version" ]] || fail "version '$(field Version)', not $version"
[[ $(field Architecture) == "$(dpkg --print-architecture)" ]] || fail "architecture '$(field Architecture)'"

# The package names of a relation field, without versions.
names_of() { tr ',|' '\n' | sed -E 's/\(.*\)//; s/^[[:space:]]+//; s/[[:space:]]+$//' | grep -v '^$' || true; }
depends=$(field Depends | names_of)
recommends=$(field Recommends | names_of)
grep -qx dfu-util <<<"$depends" || fail "dfu-util is not in Depends: $(field Depends)"
# Bookworm ships pkexec apart from polkitd; udev reads the package's rule.
for recommended in pkexec udev; do
  grep -qx "$recommended" <<<"$recommends" || fail "$recommended is not in Recommends: $(field Recommends)"
done

# Every file lies where the package means to put it: root's, and nothing from the build machine.
dpkg-deb -c "$deb" >"$work/contents.out"
if awk '$2 != "root/root"' "$work/contents.out" | grep -q .; then fail "files not owned by root"; fi
stray=$(awk '$1 !~ /^d/ { print $6 }' "$work/contents.out" |
  grep -vE '^\./(lib/udev/rules\.d|usr/bin|usr/lib/sentrox-firmware-updater|usr/share/(applications|icons/hicolor|metainfo|doc/sentrox-firmware-updater|man/man1|polkit-1/actions))/' || true)
[[ -z $stray ]] || fail "unexpected files: $stray"

root=$work/root
dpkg-deb -x "$deb" "$root"
appdir=$root/usr/lib/$name
program=$appdir/$name

[[ $(readlink "$root/usr/bin/$name") == ../lib/$name/$name ]] || fail "/usr/bin/$name is not a link to the program"
[[ -x $program && $(head -c 4 "$program") == $'\x7fELF' ]] || fail "no program in /usr/lib/$name"
[[ $(readlink "$appdir/dfu-util") == ../../bin/dfu-util ]] || fail "dfu-util beside the program is no relative link to the system's"
[[ -d $appdir/Images && -s $appdir/Images/README.txt ]] || fail "no Images folder with its README"
[[ -s $root/lib/udev/rules.d/70-sentrox-firmware-updater.rules ]] || fail "no udev rule in /lib/udev/rules.d"
[[ -s $root/usr/share/doc/$name/copyright && -s $root/usr/share/doc/$name/hardware.md ]] || fail "no copyright or guide"

# The helper that installs a DFU device's access rule as root, and polkit's action for exactly that file.
helper=$appdir/sentrox-access-rule
[[ -f $helper && $(stat -c %a "$helper") == 755 && $(head -c 4 "$helper") == $'\x7fELF' ]] ||
  fail "no helper program in /usr/lib/$name"
policy=$root/usr/share/polkit-1/actions/$app_id.policy
xmllint --noout --nonet --dtdvalid /usr/share/polkit-1/policyconfig-1.dtd "$policy" >"$work/policy.out" 2>&1 ||
  fail "the polkit action is not valid: $(cat "$work/policy.out")"
[[ $(xmllint --xpath 'string(//annotate[@key="org.freedesktop.policykit.exec.path"])' "$policy") == /usr/lib/$name/sentrox-access-rule ]] ||
  fail "the polkit action is not for the installed helper"
[[ $(xmllint --xpath 'string(//allow_active)' "$policy") == auth_admin_keep ]] || fail "the polkit action does not keep the rights"
[[ -s $root/usr/share/man/man1/$name.1.gz && -s $root/usr/share/doc/$name/changelog.gz ]] || fail "no manual page or changelog"

# Debian's hardening in both programs: position-independent, relocations read-only and bound at start,
# stack protector; fortified functions in the helper always, in the program where the build optimises.
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
for binary in "$program" "$helper"; do
  what=${binary##*/}
  readelf -hW "$binary" | grep -q 'Type: *DYN' || fail "$what is not position-independent"
  readelf -lW "$binary" | grep -q GNU_RELRO || fail "$what has no read-only relocations"
  readelf -dW "$binary" | grep -qE 'BIND_NOW|FLAGS_1.*NOW' || fail "$what does not bind at start"
  symbols=$(readelf --dyn-syms -W "$binary")
  grep -q __stack_chk_fail <<<"$symbols" || fail "$what has no stack protector"
  if [[ $binary == "$helper" || $build_type != Debug ]]; then
    grep -qE '__[a-z0-9_]+_chk(@|$| )' <<<"$symbols" || fail "$what calls no fortified function"
  fi
done
# The helper, which root runs, also carries the control-flow marks of -fcf-protection in its own functions
# (the program, without them, has only the few of the C library's start-up code).
if [[ $(dpkg --print-architecture) == amd64 ]]; then
  marks=$(objdump -d "$helper" | grep -c endbr64 || true)
  ((marks > 50)) || fail "the helper has $marks control-flow marks: not built with -fcf-protection"
fi

# lintian finds no error, and every warning it still gives is named in the guide, which says why it stays.
lintian_rc=0
lintian --tag-display-limit 0 "$deb" >"$work/lintian.out" 2>&1 || lintian_rc=$?
[[ $lintian_rc -eq 0 ]] || fail "lintian failed (exit code $lintian_rc): $(cat "$work/lintian.out")"
for tag in $(sed -n 's/^W: [^ ]* \([a-z0-9-]*\).*/\1/p' "$work/lintian.out" | sort -u); do
  grep -qF "\`$tag\`" "$guide" || fail "lintian warns '$tag', which $guide does not name"
done

# Every library the program names, linked or opened by JUCE at run time, comes with the package's
# Depends, or with its Recommends for the optional ones.
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
for soname in $(grep -aoE 'lib[A-Za-z0-9_+-]+\.so\.[0-9]+' "$program" | sort -u); do
  owners=$(dpkg -S "*/$multiarch/$soname" 2>/dev/null | grep -v '^diversion' | cut -d: -f1 | sort -u || true)
  [[ -n $owners ]] || fail "no installed package holds $soname"
  covered=
  for owner in $owners; do
    if grep -qxF "$owner" <<<"$depends"$'\n'"$recommends"; then covered=yes; fi
  done
  [[ -n $covered ]] || fail "$soname ($owners) is neither in Depends nor in Recommends"
done

desktop=$root/usr/share/applications/$app_id.desktop
desktop-file-validate "$desktop" >"$work/desktop.out" 2>&1 || fail "the desktop entry is not valid"
[[ ! -s $work/desktop.out ]] || fail "the desktop entry has warnings"
[[ $(sed -n 's/^Icon=//p' "$desktop") == "$app_id" ]] || fail "the desktop entry names another icon"
for size in 16 22 24 32 48 64 128 256; do
  icon=$root/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png
  [[ -f $icon ]] || fail "no ${size} px icon"
  [[ $(identify -format '%wx%h' "$icon") == "${size}x${size}" ]] || fail "the ${size} px icon has another size"
done
# The metainfo file with the desktop entry it launches, as a software centre reads the installed tree.
appstreamcli validate-tree --no-net "$root" >"$work/appstream.out" 2>&1 || fail "the AppStream data is not valid"
# Its newest release is the package's, of the changelog's day; its screenshots are approved screens.
metainfo=$root/usr/share/metainfo/$app_id.metainfo.xml
release=$(xmllint --xpath 'string(//releases/release[1]/@version)' "$metainfo")
released=$(xmllint --xpath 'string(//releases/release[1]/@date)' "$metainfo")
changed=$(zcat "$root/usr/share/doc/$name/changelog.gz" | sed -n 's/^ -- .*>  //p' | head -n 1)
[[ $release == "$version" ]] || fail "the AppStream data's newest release is '$release', not $version"
[[ $released == $(date -u -d "$changed" +%F) ]] || fail "the AppStream release's date $released is not the changelog's ($changed)"
shots=$(xmllint --xpath '//screenshot/image/text()' "$metainfo" | sed 's|.*/||')
[[ -n $shots ]] || fail "the AppStream data shows no screenshots"
for shot in $shots; do
  [[ -f $(dirname "$guide")/screens/rendered/$shot ]] || fail "the screenshot $shot is no approved screen"
done

# The maintainer scripts never fail on udev and call it only where it runs (its daemon keeps /run/udev):
# where it does and answers, they reload the rules, and the install also asks for the maker's devices that
# are already plugged in. A purge takes away the rules the helper wrote. Each script runs in a private mount
# namespace with a /run of its own and /etc under a scratch overlay, so the computer's own stay as they are.
dpkg-deb -e "$deb" "$work/control"
fake=$work/fake-bin
mkdir -p "$fake" "$work/no-bin"
cat >"$fake/udevadm" <<EOF
#!/bin/bash
echo "\$*" >>"$work/udevadm.calls"
exit \${UDEVADM_EXIT:-0}
EOF
chmod +x "$fake/udevadm"
# The scripts' PATH: udevadm (a stand-in) or none, and the one other tool they use.
for folder in "$fake" "$work/no-bin"; do ln -sf "$(command -v rm)" "$folder/rm"; done
private_mounts=
if unshare --mount --propagation private true 2>/dev/null; then
  private_mounts=yes
else
  echo "package test: no private mount namespace (not root): the maintainer scripts run only with udev as this computer has it, and the purge is not tried"
fi
host_udev=$([[ -d /run/udev ]] && echo running || echo stopped)
helper_rules="70-sentrox-firmware-updater-7b3e-0504.rules .70-sentrox-firmware-updater-7b3e-0222.rules.new"
other_rules="70-other.rules 70-sentrox-firmware-updater.rules"

# Runs a maintainer script with udev running or stopped; in a private namespace /etc/udev/rules.d holds the
# helper's rules and others first, and what stays of it is written to rules.left.
run_script() {
  local script=$1 argument=$2 path=$3 udevadm_exit=$4 udev=$5
  if [[ -z $private_mounts ]]; then
    PATH=$work/$path UDEVADM_EXIT=$udevadm_exit "$work/control/$script" "$argument"
    return
  fi
  rm -rf "$work/etc-upper" "$work/etc-work"
  mkdir -p "$work/etc-upper" "$work/etc-work"
  unshare --mount --propagation private bash -c '
    set -e
    mount -t overlay overlay -o "lowerdir=/etc,upperdir=$1,workdir=$2" /etc
    mount -t tmpfs tmpfs /run
    [[ $3 != running ]] || mkdir /run/udev
    mkdir -p /etc/udev/rules.d
    for name in $4 $5; do echo "# $name" >"/etc/udev/rules.d/$name"; done
    rc=0
    PATH=$6 UDEVADM_EXIT=$7 "$8" "$9" || rc=$?
    ls -A /etc/udev/rules.d >"${10}"
    exit $rc
  ' _ "$work/etc-upper" "$work/etc-work" "$udev" "$helper_rules" "$other_rules" "$work/$path" "$udevadm_exit" \
    "$work/control/$script" "$argument" "$work/rules.left"
}

# script argument udevadm-folder its-exit udev expected-udevadm-call rules-left
while read -r script argument path udevadm_exit udev expected left; do
  if [[ -z $private_mounts && $udev != "$host_udev" ]]; then continue; fi
  rm -f "$work/udevadm.calls" "$work/rules.left"
  run_script "$script" "$argument" "$path" "$udevadm_exit" "$udev" ||
    fail "$script $argument failed with udev $udev and udevadm in $path exiting $udevadm_exit"
  calls=$(cat "$work/udevadm.calls" 2>/dev/null || true)
  if [[ $expected == none ]]; then
    [[ -z $calls ]] || fail "$script $argument ran udevadm with udev $udev: $calls"
  else
    grep -qxF "${expected//+/ }" <<<"$calls" || fail "$script $argument did not run 'udevadm ${expected//+/ }': $calls"
  fi
  if [[ -n $private_mounts ]]; then
    wanted=$other_rules
    [[ $left != all ]] || wanted="$helper_rules $other_rules"
    [[ $(sort "$work/rules.left" | xargs) == $(tr ' ' '\n' <<<"$wanted" | sort | xargs) ]] ||
      fail "$script $argument left $(xargs <"$work/rules.left") in /etc/udev/rules.d, not $wanted"
  fi
done <<'CASES'
postinst configure no-bin 0 running none all
postinst configure fake-bin 0 stopped none all
postinst configure fake-bin 1 running control+--reload-rules all
postinst configure fake-bin 0 running control+--reload-rules all
postinst configure fake-bin 0 running trigger+--action=change+--subsystem-match=usb+--attr-match=idVendor=7b3e all
postrm remove fake-bin 1 running control+--reload-rules all
postrm remove fake-bin 0 stopped none all
postrm upgrade fake-bin 0 running none all
postrm purge fake-bin 0 running control+--reload-rules others
postrm purge fake-bin 0 stopped none others
postrm purge no-bin 0 running none others
CASES

# The folder the program reads its tools and images from is its own, however it is started: by the desktop
# entry's command through the PATH, by the link's full path, or through a user's own link to that.
exec_command=$(sed -n 's/^Exec=//p' "$desktop")
[[ $exec_command == "$name" ]] || fail "the desktop entry runs '$exec_command'"
probe_root=$work/probe-root
cp -a "$root" "$probe_root"
cp "$probe" "$probe_root/usr/lib/$name/$name"
mkdir -p "$work/elsewhere" "$work/user-bin"
ln -s "$probe_root/usr/bin/$name" "$work/user-bin/$name"
# folder put first on the PATH, then the command
while read -r search command; do
  folder=$(cd "$work/elsewhere" && PATH=$search:$PATH "$command") || fail "could not start '$command'"
  [[ $folder == "$probe_root/usr/lib/$name" ]] || fail "started as '$command', the program reads from $folder"
done <<STARTS
$probe_root/usr/bin $exec_command
$work/no-bin $probe_root/usr/bin/$name
$work/user-bin $name
STARTS

start_xvfb
"$close_window" --prepare
export HOME=$work/home
mkdir -p "$HOME"
log_file=$HOME/Documents/Vantorel/sentrox-updater.log

(cd "$work/elsewhere" && PATH=$root/usr/bin:$PATH exec "$exec_command") >"$work/app.out" 2>&1 &
app_pid=$!
if ! window=$(wait_for_window "$title" "$app_pid"); then
  kill -0 "$app_pid" 2>/dev/null || fail "the program ended without a window (is another instance running?)"
  fail "no window titled '$title'"
fi
[[ $(readlink "/proc/$app_pid/exe") == "$program" ]] || fail "the window is not the unpacked program's"
# The desktop finds the window's icon by its class.
wm_class=$(sed -n 's/^StartupWMClass=//p' "$desktop")
xdotool search --class "^${wm_class}\$" | grep -qx "$window" || fail "the window's class is not '$wm_class'"
grep -q -F "} $title $version starting" "$log_file" || fail "no start line in $log_file"

close_and_expect_clean_exit "$close_window" "$window"

echo "package test passed"
