# Sourced by the tests that run the real program: a private X server (xvfb.sh), a scratch folder `work`
# that goes at the end with the program if it still runs, the user's runtime folder in it, a `fail` that shows what the program printed
# (every *.out in `work`), and the check that the close button ends it cleanly.
# shellcheck source=xvfb.sh
source "$(dirname "${BASH_SOURCE[0]}")/xvfb.sh"

work=$(mktemp -d)
# The program's one-instance lock is the user's, in their runtime folder: one of the test's own, so that
# program tests run side by side.
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
# The program refuses to run through sudo or pkexec; a test run that was started through them runs it as root
# on purpose.
unset SUDO_UID SUDO_GID SUDO_USER SUDO_COMMAND PKEXEC_UID
# The desktop's scale is each test's to set: the caller's would change every window and screen.
unset GDK_SCALE
# The process the test started in the background (the program, or the runner it runs under).
app_pid=

cleanup() {
  if [[ -n $app_pid ]]; then
    pkill -9 -P "$app_pid" 2>/dev/null || true
    kill -9 "$app_pid" 2>/dev/null || true
  fi
  stop_xvfb
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  for f in "$work"/*.out; do [[ -f $f ]] && { echo "--- $f" >&2; tail -n 40 "$f" >&2; }; done
  exit 1
}

# Whether a child of this shell has ended: gone, or a zombie waiting to be reaped.
has_ended() {
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null) || return 0
  [[ $state == Z* ]]
}

# What each thread of a process (and of its children) is doing, for a program that does not end.
show_threads() {
  local pid
  for pid in "$1" $(pgrep -P "$1" || true); do
    echo "--- threads of $pid ($(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null))"
    if command -v gdb >/dev/null; then
      gdb -p "$pid" -batch -ex "thread apply all bt 12" 2>/dev/null | grep -E '^(Thread|#)'
    else
      for task in /proc/"$pid"/task/*; do
        echo "$(cat "$task/comm" 2>/dev/null) in $(cat "$task/wchan" 2>/dev/null)"
      done
    fi
  done
}

# Presses the close button of the window (with the close-window helper given) and checks that app_pid
# then ends, within 30 s, with exit code 0; the prefix leads every failure text.
close_and_expect_clean_exit() {
  local close_window=$1 window=$2 prefix=${3:-} rc=0
  "$close_window" "$window" || fail "${prefix}could not press the close button"
  for _ in $(seq 1 600); do
    has_ended "$app_pid" && break
    sleep 0.05
  done
  if ! has_ended "$app_pid"; then
    show_threads "$app_pid" >&2
    fail "${prefix}still running 30 s after its close button was pressed"
  fi
  wait "$app_pid" || rc=$?
  app_pid=
  [[ $rc -eq 0 ]] || fail "${prefix}exit code $rc after closing the window"
}
