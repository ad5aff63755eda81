# Sourced by the tests that run Windows programs under Wine, after program-test.sh: a Wine prefix of the
# test's own in `work`, ended with the test.

# Wine links the Windows user's folders to the real home: a home of the test's own keeps them in `work`.
start_wine_prefix() {
  export HOME=$work/home WINEPREFIX=$work/prefix WINEDEBUG=-all
  # Without Mono and Gecko, which a fresh prefix would offer to install.
  export WINEDLLOVERRIDES="mscoree,mshtml="
  mkdir -p "$HOME"
  timeout -k 5 120 wineboot -i >"$work/wineboot.out" 2>&1 || fail "no Wine prefix (wineboot rc $?)"
  trap 'end_wine; cleanup' EXIT
}

# `wine taskkill` would close JUCE's hidden message window too and leave the program hanging.
end_wine() {
  [[ -n ${WINEPREFIX:-} ]] && timeout 30 wineserver -k >/dev/null 2>&1 || true
}

# Copies the program into a folder of its own, as it is installed, and prints its path.
install_beside_tools() {
  local folder=$work/app
  mkdir -p "$folder"
  cp "$1" "$folder/"
  echo "$folder/$(basename "$1")"
}

# The Documents folder of the Windows user, as Linux sees it.
documents_folder() {
  echo "$WINEPREFIX/drive_c/users/$(id -un)/Documents"
}

# Waits up to 20 s for the file to exist.
wait_for_file() {
  for _ in $(seq 1 400); do
    [[ -e $1 ]] && return 0
    sleep 0.05
  done
  return 1
}

# Presses Alt+F4 on the window, which Windows programs take for the close button, and checks that app_pid
# then ends, within 30 s, with exit code 0.
close_with_alt_f4_and_expect_clean_exit() {
  local window=$1 rc=0
  xdotool windowfocus --sync "$window" key --window "$window" alt+F4 || fail "could not press Alt+F4"
  for _ in $(seq 1 600); do
    has_ended "$app_pid" && break
    sleep 0.05
  done
  has_ended "$app_pid" || fail "still running 30 s after Alt+F4"
  wait "$app_pid" || rc=$?
  app_pid=
  [[ $rc -eq 0 ]] || fail "exit code $rc after Alt+F4"
}
