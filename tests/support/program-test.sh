# Sourced by the tests that run the real program: a private X server (xvfb.sh), a scratch folder `work`
# that goes at the end with the program if it still runs, a `fail` that shows what the program printed
# (every *.out in `work`), and the check that the close button ends it cleanly.
# shellcheck source=xvfb.sh
source "$(dirname "${BASH_SOURCE[0]}")/xvfb.sh"

work=$(mktemp -d)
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

# Presses the close button of the window (with the close-window helper given) and checks that app_pid
# then ends with exit code 0; the prefix leads every failure text.
close_and_expect_clean_exit() {
  local close_window=$1 window=$2 prefix=${3:-} rc=0
  "$close_window" "$window" || fail "${prefix}could not press the close button"
  wait "$app_pid" || rc=$?
  app_pid=
  [[ $rc -eq 0 ]] || fail "${prefix}exit code $rc after closing the window"
}
