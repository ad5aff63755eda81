#!/usr/bin/env bash
# The real program started where it cannot open its window: without a usable X display, and through sudo,
# sudo -E or pkexec from a user's session. Each start ends with exit code 1 and one line on standard error
# that says what it needs, and leaves no file behind in the homes or the runtime folder; --help and --version
# need no display, and the manual page lists the options that --help lists.
set -euo pipefail

app=$1 manual=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/program-test.sh
source "$here/../support/program-test.sh"

start_xvfb
good_display=$DISPLAY
export HOME=$work/home
root_home=$work/root
mkdir -p "$HOME" "$root_home"
# A user other than the one the program runs as, whom sudo or pkexec took it from.
session_uid=$(($(id -u) == 0 ? 1000 : 0))

# A display name at which no server answers.
bad=4000
while DISPLAY=:$bad xdotool getdisplaygeometry >/dev/null 2>&1; do ((bad += 1)); done

# Runs the command where no X server answers at :0, as on a computer without a desktop session; 77 where that
# cannot be had.
without_display_zero() {
  if ! DISPLAY=:0 xdotool getdisplaygeometry >/dev/null 2>&1; then
    "$@"
    return
  fi
  { [[ $(id -u) -eq 0 ]] && unshare --net --mount true 2>/dev/null; } || return 77
  unshare --net --mount bash -c 'mount -t tmpfs none /tmp/.X11-unix && exec "$@"' bash "$@"
}

# A start that opens its window after all is ended, and fails its row.
limited=(timeout -k 5 20)
quiet=("${limited[@]}" env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_SESSION_TYPE)
usage="Usage: sentrox-firmware-updater [OPTION]
Opens the window that updates the firmware of a Sentrox or Tovik device.

  --help     show this text and exit
  --version  show the version and exit"
needs_x="Sentrox Firmware Updater needs an X display"
elevated="start it as yourself; it asks for administrator rights itself where a device needs them."

# row NAME EXIT-CODE STANDARD-ERROR STANDARD-OUTPUT COMMAND...
row() {
  local name=$1 want_rc=$2 want_err=$3 want_out=$4 rc=0 err out left
  shift 4
  "$@" >"$work/row-stdout.out" 2>"$work/row-stderr.out" </dev/null || rc=$?
  ((rc != 124)) || fail "$name: still running after 20 s, with its window open"
  if ((rc == 77)); then
    echo "skipped: $name (an X server answers at :0, and this user cannot hide it)"
    return
  fi
  # Debug builds of JUCE name themselves first.
  err=$(grep -v '^JUCE v' "$work/row-stderr.out" || true)
  out=$(cat "$work/row-stdout.out")
  [[ $rc -eq $want_rc ]] || fail "$name: exit code $rc, not $want_rc"
  [[ $err == "$want_err" ]] || fail "$name: standard error says '$err', not '$want_err'"
  [[ $out == "$want_out" ]] || fail "$name: standard output says '$out', not '$want_out'"
  left=$(find "$HOME" "$root_home" "$XDG_RUNTIME_DIR" -mindepth 1)
  [[ -z $left ]] || fail "$name: left behind: $left"
  echo "passed: $name"
}

row "--version without a display" 0 "" "Sentrox Firmware Updater 1.0.0.103" \
  without_display_zero "${quiet[@]}" "$app" --version
row "--help without a display" 0 "" "$usage" without_display_zero "${quiet[@]}" "$app" --help
row "an unknown option" 2 \
  "sentrox-firmware-updater: unknown option '--verbose'; 'sentrox-firmware-updater --help' lists the options" "" \
  "${limited[@]}" "$app" --verbose
row "no DISPLAY and no server at :0" 1 "$needs_x: DISPLAY is not set, and no X server answers at :0." "" \
  without_display_zero "${quiet[@]}" "$app"
row "a display that is not there" 1 "$needs_x: no X server answers at DISPLAY=:$bad." "" \
  "${limited[@]}" env -u WAYLAND_DISPLAY -u XDG_SESSION_TYPE DISPLAY=":$bad" "$app"
row "a Wayland session without XWayland" 1 \
  "$needs_x, which this Wayland session does not offer: turn on XWayland, then start it again." "" \
  without_display_zero "${quiet[@]}" WAYLAND_DISPLAY=wayland-0 XDG_SESSION_TYPE=wayland "$app"
# sudo gives root's home and drops the runtime folder; sudo -E keeps the user's; both keep the display.
row "sudo" 1 "Sentrox Firmware Updater does not run through sudo: $elevated" "" \
  "${limited[@]}" env -u XDG_RUNTIME_DIR DISPLAY="$good_display" HOME="$root_home" SUDO_UID="$session_uid" SUDO_GID="$session_uid" \
  SUDO_USER=someone "$app"
row "sudo -E" 1 "Sentrox Firmware Updater does not run through sudo: $elevated" "" \
  "${limited[@]}" env DISPLAY="$good_display" SUDO_UID="$session_uid" SUDO_GID="$session_uid" SUDO_USER=someone "$app"
row "pkexec" 1 "Sentrox Firmware Updater does not run through pkexec: $elevated" "" \
  "${limited[@]}" env -u XDG_RUNTIME_DIR DISPLAY="$good_display" HOME="$root_home" PKEXEC_UID="$session_uid" "$app"

# The manual page's options are those of the usage text.
listed=$(grep -o '^  --[a-z-]*' <<<"$usage" | tr -d ' ' | sort)
documented=$(sed -n '/^\.SH OPTIONS/,/^\.SH /p' "$manual" | sed -n 's/^\.B \\-\\-\([a-z-]*\)$/--\1/p' | sort)
[[ $documented == "$listed" ]] || fail "the manual page documents '$documented', the usage text lists '$listed'"

echo "start-up environments test passed"
