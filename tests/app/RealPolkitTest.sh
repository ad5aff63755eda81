#!/usr/bin/env bash
# The access-rule helper as the driver step runs it (its exact arguments and environment), answered by
# Debian's own pkexec and polkitd: yes, no, no agent when started from a terminal, and an agent that is
# dismissed. The test starts a system bus and polkitd of its own in a private mount namespace, with /etc and
# /usr under scratch overlays (an unprivileged user, polkit's rules, udevadm's stand-in), udev's rule folders
# and /run empty ones of its own, so the computer keeps its own and its rules play no part; its daemons end
# with it. Skipped where it cannot be started (not root).
#   RealPolkitTest.sh ACCESS-RULE-PROBE DISMISSING-AGENT HELPER
set -euo pipefail

skip() {
  echo "SKIPPED: $*"
  exit 77
}

if [[ ${1-} != --inside ]]; then
  [[ $(id -u) -eq 0 ]] || skip "starting a system bus and polkitd of its own needs root"
  for tool in /usr/bin/pkexec /usr/lib/polkit-1/polkitd /usr/bin/dbus-daemon /usr/bin/dbus-send /usr/bin/setpriv \
    /usr/bin/script; do
    [[ -x $tool ]] || skip "no $tool here (tools/bootstrap.sh installs pkexec, polkitd and dbus)"
  done
  [[ -u /usr/bin/pkexec ]] || skip "/usr/bin/pkexec is not set-user-ID root"
  unshare --mount --propagation private true 2>/dev/null || skip "no private mount namespace here"
  exec unshare --mount --propagation private bash "$0" --inside "$@"
fi
shift
probe=$1 agent=$2 helper=$3

work=$(mktemp -d)
chmod 755 "$work"
dbus_pid="" polkit_pid="" rule_folders=()
# Ends a daemon of the test's and waits until it has gone.
stop() {
  [[ -n $1 ]] || return 0
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
cleanup() {
  stop "$polkit_pid"
  stop "$dbus_pid"
  umount "${rule_folders[@]}" /etc /usr /run 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  for f in "$work"/*.out; do [[ -f $f ]] && { echo "--- $f" >&2; tail -n 30 "$f" >&2; }; done
  exit 1
}

# Waits for a condition, a tenth of a second at a time, for at most the seconds given.
wait_for() {
  local seconds=$1
  shift
  for ((i = 0; i < seconds * 10; i++)); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  return 1
}

for tree in etc usr; do
  mkdir -p "$work/$tree-upper" "$work/$tree-work"
  mount -t overlay overlay -o "lowerdir=/$tree,upperdir=$work/$tree-upper,workdir=$work/$tree-work" "/$tree"
done
mount -t tmpfs tmpfs /run
mkdir -p /run/dbus /etc/udev/rules.d /usr/lib/udev/rules.d /etc/polkit-1/rules.d
# udev's rule folders hold only what the test puts there: the rule of a package installed on this computer
# (this project's own) would make the program ask for no rights at all.
rule_folders=(/etc/udev/rules.d /usr/lib/udev/rules.d)
[[ -L /lib || ! -d /lib/udev/rules.d ]] || rule_folders+=(/lib/udev/rules.d)
for folder in "${rule_folders[@]}"; do
  mount -t tmpfs -o mode=755 tmpfs "$folder"
done
chown polkitd:root /etc/polkit-1/rules.d 2>/dev/null || true

# The desktop user, and the program's folder with the helper, open to that user and changed by root only.
user=sentrox-polkit-test uid=64123
echo "$user:x:$uid:$uid:polkit test user:/nonexistent:/usr/sbin/nologin" >>/etc/passwd
echo "$user:x:$uid:" >>/etc/group
app=$work/app
mkdir -m 755 "$app"
cp "$probe" "$app/access-rule-probe"
cp "$helper" "$app/sentrox-access-rule"
cat >/usr/bin/udevadm <<EOF
#!/bin/sh
echo "\$*" >>"$work/udevadm.calls"
EOF
chmod 755 /usr/bin/udevadm

dbus-daemon --system --nofork --nopidfile >"$work/dbus.out" 2>&1 &
dbus_pid=$!
wait_for 10 test -S /run/dbus/system_bus_socket || fail "the system bus did not start"

has_polkit() {
  dbus-send --system --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
    string:org.freedesktop.PolicyKit1 2>/dev/null | grep -q 'boolean true'
}

has_no_polkit() { ! has_polkit; }

# polkitd with one rule for the test user's pkexec: YES, NO or AUTH_ADMIN.
start_polkit() {
  cat >/etc/polkit-1/rules.d/00-sentrox-polkit-test.rules <<EOF
polkit.addRule(function (action, subject) {
    if (action.id == "org.freedesktop.policykit.exec" && subject.user == "$user")
        return polkit.Result.$1;
});
EOF
  stop "$polkit_pid"
  wait_for 10 has_no_polkit || fail "the last polkitd still holds its name"
  /usr/lib/polkit-1/polkitd --no-debug >"$work/polkitd.out" 2>&1 &
  polkit_pid=$!
  wait_for 10 has_polkit || fail "polkitd did not take its name on the bus"
}

# The probe as the desktop user, from a desktop session whose environment pkexec would refuse whole. The
# sanitizers' settings of a sanitizer build go along.
as_user() {
  local sanitizers=()
  for name in ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS; do
    [[ -z ${!name-} ]] || sanitizers+=("$name=${!name}")
  done
  setpriv --reuid="$uid" --regid="$uid" --clear-groups -- env -i PATH=/usr/bin:/bin HOME=/nonexistent \
    SHELL=/opt/not-in-etc-shells/zsh LC_ALL=/usr/lib/locale/C.utf8 TERM=xterm-256color "${sanitizers[@]}" "$@"
}

rule=/etc/udev/rules.d/70-sentrox-firmware-updater-7b3e-0504.rules
by_hand=". To install it by hand: sudo '$app/sentrox-access-rule' 7b3e 0504"
expect_line() {
  grep -qxF -- "$1" "$work/probe.out" || fail "$2: no line '$1'"
}

# Yes: the helper runs as root, writes the rule and tells udev; the program then checks the device, which
# this computer does not have.
start_polkit YES
started=$SECONDS
as_user "$app/access-rule-probe" "$app" >"$work/probe.out" 2>&1 || fail "the probe failed"
expect_line "[INFO ] Asking for administrator rights to install the access rule for 7b3e:0504" yes
expect_line "[INFO ] /usr/bin/pkexec --disable-internal-agent $app/sentrox-access-rule 7b3e 0504" yes
expect_line "[INFO ] sentrox-access-rule: installed $rule" yes
grep -q "^\[ERROR\] USB device 7B3E:0504 still cannot be opened after its access rule was installed" "$work/probe.out" ||
  fail "yes: the program did not take the helper's exit code 0 for installed"
[[ $(stat -c '%U %a' "$rule") == "root 644" ]] || fail "yes: the rule is not root's with mode 644"
grep -qF 'SUBSYSTEM=="usb", ATTR{idVendor}=="7b3e", ATTR{idProduct}=="0504", MODE="0660", GROUP="plugdev", TAG+="uaccess"' "$rule" ||
  fail "yes: the rule does not grant the DFU device"
[[ $(head -n 1 "$work/udevadm.calls") == "control --reload-rules" ]] || fail "yes: udev was not told to reload"
echo "yes: $((SECONDS - started)) s"
rm -f "$rule" "$work/udevadm.calls"

# No: polkit refuses, and nothing is written.
start_polkit NO
as_user "$app/access-rule-probe" "$app" >"$work/probe.out" 2>&1 || fail "the probe failed"
expect_line "[ERROR] Cannot install the access rule for 7B3E:0504: administrator rights were not granted: polkit does not authorize this user$by_hand" no
expect_line "outcome failed for good" no

# A password is needed and no agent runs; started from a terminal whose input has ended, pkexec must not
# ask there (its own agent would, and abort).
start_polkit AUTH_ADMIN
started=$SECONDS
# script runs the command with $SHELL, which must be a real one.
as_user env SHELL=/bin/sh script -qec "SHELL=/opt/not-in-etc-shells/zsh '$app/access-rule-probe' '$app'" /dev/null \
  </dev/null >"$work/probe.out" 2>&1 || fail "the probe failed"
tr -d '\r' <"$work/probe.out" >"$work/probe.txt" && mv "$work/probe.txt" "$work/probe.out"
expect_line "[ERROR] Cannot install the access rule for 7B3E:0504: no polkit authentication agent is running to ask for the password$by_hand" "no agent"
((SECONDS - started < 10)) || fail "no agent: E004 came after $((SECONDS - started)) s"

# The desktop's agent asks, and the user dismisses it: pkexec's 126.
as_user "$agent" "$app/access-rule-probe" "$app" >"$work/probe.out" 2>"$work/agent.out" || fail "the agent or the probe failed"
expect_line "[ERROR] Cannot install the access rule for 7B3E:0504: the request for administrator rights was dismissed$by_hand" dismissed
grep -qxF "dismissing-agent: dismissed 1 request(s)" "$work/agent.out" || fail "dismissed: the agent was not asked once"

[[ -z $(ls -A /etc/udev/rules.d) ]] || fail "a rule was written without the rights: $(ls -A /etc/udev/rules.d)"
echo "real polkit test passed"
