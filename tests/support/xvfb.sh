# Sourced by tests that need a display: starts a private X server and exports DISPLAY.
# The caller's EXIT trap must call stop_xvfb. -noreset keeps atoms made by one client for the next.

# start_xvfb [WIDTHxHEIGHT]: the screen's size, 1280x1024 unless given.
start_xvfb() {
  local fd_file size=${1:-1280x1024}
  fd_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$fd_file" >/dev/null 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 1 200); do
    [[ -s $fd_file ]] && break
    sleep 0.05
  done
  [[ -s $fd_file ]] || { echo "Xvfb did not start" >&2; rm -f "$fd_file"; return 1; }
  DISPLAY=":$(head -n 1 "$fd_file")"
  export DISPLAY
  rm -f "$fd_file"
}

stop_xvfb() {
  if [[ -n ${XVFB_PID:-} ]]; then
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
  fi
}

# Prints the ids of the visible windows with exactly this title, waiting up to 20 s for them (or the seconds
# given third); with a process id, only that process's windows, so that a window of a program that has just
# ended is never taken for the next one's. JUCE may replace a top-level window while it starts, so the answer
# must hold for a moment before it counts.
wait_for_window() {
  local title=$1 pid=${2:-} seconds=${3:-20} ids settled
  local search=(xdotool search --all --onlyvisible)
  [[ -n $pid ]] && search+=(--pid "$pid")
  for _ in $(seq 1 $((seconds * 5))); do
    ids=$("${search[@]}" --name "^${title}\$" 2>/dev/null || true)
    if [[ -n $ids ]]; then
      sleep 0.2
      settled=$("${search[@]}" --name "^${title}\$" 2>/dev/null || true)
      if [[ $settled == "$ids" ]]; then
        echo "$ids"
        return 0
      fi
    fi
    sleep 0.05
  done
  return 1
}

# Prints the process id of the first child of a process, waiting up to 10 s for it to start; with a pattern,
# of the first whose command line matches it (pgrep -f), so that a script's helpers are passed over.
wait_for_child() {
  local parent=$1 pattern=${2:-} child
  for _ in $(seq 1 200); do
    child=$(pgrep -P "$parent" ${pattern:+-f "$pattern"} | head -n 1 || true)
    [[ -n $child ]] && { echo "$child"; return 0; }
    sleep 0.05
  done
  return 1
}
