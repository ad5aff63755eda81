# Sourced by the stand-in tools for the faults their writes share; $0 is the stand-in's own path.

# hang_if_due PROGRESS-LINE EXIT-CODE: a write that hangs does so in a process of its own that holds the output
# open, as a tool started through a launcher does. Writes are counted in $0.hangs; the ids of the hung
# processes go to $0.hung.
hang_if_due() {
  [ -n "${write_hangs:-}" ] || return 0
  hangs=0
  [ -f "$0.hangs" ] && read -r hangs < "$0.hangs"
  [ "$write_hangs" = always ] || [ "$hangs" -lt "$write_hangs" ] || return 0
  echo $((hangs + 1)) > "$0.hangs"
  printf '%s\n' "$1"
  sleep 86400 &
  echo $! >> "$0.hung"
  wait
  exit "$2"
}
