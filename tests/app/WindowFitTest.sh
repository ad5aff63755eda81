#!/usr/bin/env bash
# The window on the screen it opens on, one desktop per case:
#   small-screen  an 800 x 600 screen under a window manager (Debian's openbox): the whole frame, title bar
#                 included, lies on the screen, the window gives the window manager its least size and its
#                 icon, and a press on the action button reaches the program;
#   task-bar      a 1280 x 720 screen with a task bar that leaves a work area of 1280 x 688 (as a 1920 x 1080
#                 screen at 150 % does): the frame lies inside that work area;
#   gdk-scale, xft-dpi, xsettings-scale, xsettings-dpi
#                 the desktop's scale of 2, each from one of the places desktops set it: the window is twice
#                 the size (750 x 1334 pixels) and shows the connect screen as approved, drawn at that size.
set -euo pipefail

app=$1 close_window=$2 standin=$3 find_button=$4 approved_connect=$5 case=$6
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/program-test.sh
source "$here/../support/program-test.sh"
# shellcheck source=../e2e/screen.sh
source "$here/../e2e/screen.sh"

scale=1 app_env=() desktop=() manager=
case $case in
  small-screen) screen=800x600 manager=yes work_area="0, 0, 800, 600" ;;
  task-bar) screen=1280x720 manager=yes desktop=(--panel-bottom 32) work_area="0, 0, 1280, 688" ;;
  gdk-scale) screen=1600x1500 app_env=(GDK_SCALE=2) scale=2 ;;
  xft-dpi) screen=1600x1500 desktop=(--resource-dpi 192) scale=2 ;;
  xsettings-scale) screen=1600x1500 desktop=(--window-scale 2) scale=2 ;;
  xsettings-dpi) screen=1600x1500 desktop=(--xft-dpi 192) scale=2 ;;
  *) echo "unknown case $case" >&2; exit 2 ;;
esac

start_xvfb "$screen"
"$close_window" --prepare
export HOME=$work/home
mkdir -p "$HOME"
log_file=$HOME/Documents/Vantorel/sentrox-updater.log
title="Sentrox Firmware Updater"

manager_pid=
if [[ -n $manager ]]; then
  openbox --sm-disable >"$work/openbox.out" 2>&1 &
  manager_pid=$!
  for _ in $(seq 1 200); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.05
  done
  xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' || fail "the window manager did not start"
fi

standin_pid=
if ((${#desktop[@]})); then
  coproc standin_proc { "$standin" "${desktop[@]}"; }
  standin_pid=$standin_proc_PID
  read -r -t 20 -u "${standin_proc[0]}" answer || fail "the desktop stand-in did not start"
  [[ $answer == ready ]] || fail "the desktop stand-in says: $answer"
fi

env ${app_env[@]+"${app_env[@]}"} "$app" >"$work/app.out" 2>&1 &
app_pid=$!
window=$(wait_for_window "$title" "$app_pid") || fail "no window titled '$title'"

if [[ -n $manager ]]; then
  for _ in $(seq 1 200); do
    [[ $(xprop -root _NET_WORKAREA) == "_NET_WORKAREA(CARDINAL) = $work_area"* ]] && break
    sleep 0.05
  done
  [[ $(xprop -root _NET_WORKAREA) == "_NET_WORKAREA(CARDINAL) = $work_area"* ]] ||
    fail "the window manager's work area is $(xprop -root _NET_WORKAREA), not $work_area"
  read -r area_x area_y area_w area_h <<<"${work_area//,/}"
  # The window manager frames the window after it is made: wait for the frame to be inside the work area.
  inside=
  for _ in $(seq 1 200); do
    extents=$(xprop -id "$window" _NET_FRAME_EXTENTS)
    if [[ $extents =~ =\ ([0-9]+),\ ([0-9]+),\ ([0-9]+),\ ([0-9]+) ]]; then
      left=${BASH_REMATCH[1]} right=${BASH_REMATCH[2]} top=${BASH_REMATCH[3]} bottom=${BASH_REMATCH[4]}
      info=$(xwininfo -id "$window")
      x=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info") y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
      w=$(sed -n 's/.*Width: *//p' <<<"$info") h=$(sed -n 's/.*Height: *//p' <<<"$info")
      outer="$((x - left)),$((y - top)) $((w + left + right))x$((h + top + bottom))"
      if ((x - left >= area_x && y - top >= area_y && x + w + right <= area_x + area_w &&
        y + h + bottom <= area_y + area_h)); then
        inside=yes
        break
      fi
    fi
    sleep 0.05
  done
  [[ -n $inside ]] || fail "the window's frame at ${outer:-(no frame)} is not inside the work area $work_area"
  echo "the window's frame at $outer is inside the work area $work_area"

  hints=$(xprop -id "$window" WM_NORMAL_HINTS)
  grep -q -F 'program specified minimum size: 300 by 490' <<<"$hints" ||
    fail "the window manager is given no least size: $hints"
  icon=$(xprop -id "$window" -notype 32c _NET_WM_ICON)
  [[ $icon == "_NET_WM_ICON = 256, 256, "* ]] || fail "the window manager is given no 256 x 256 icon: ${icon:0:80}"

  if [[ $case == small-screen ]]; then
    FIND_BUTTON=$find_button click_action "$window" || fail "no action button to press"
    for _ in $(seq 1 200); do
      grep -q -F 'Cannot proceed with ESP32 update: device model not identified' "$log_file" 2>/dev/null && break
      sleep 0.05
    done
    grep -q -F 'Cannot proceed with ESP32 update: device model not identified' "$log_file" ||
      fail "the press on the action button did not reach the program"
  fi
else
  eval "$(xdotool getwindowgeometry --shell "$window")"
  ((WIDTH == 375 * scale && HEIGHT == 667 * scale)) ||
    fail "at a scale of $scale the window is ${WIDTH} x ${HEIGHT}, not $((375 * scale)) x $((667 * scale))"
  # Laid out and drawn at the larger size: halved, it is the approved screen but for the edges of what is
  # drawn, which the halving softens.
  for _ in $(seq 1 100); do
    shoot "$window" "$work/window.png" || fail "no screenshot of the window"
    convert "$work/window.png" -filter box -resize 50% "$work/halved.png"
    differing=$(compare -metric AE -fuzz 12% "$work/halved.png" "$approved_connect" null: 2>&1 || true)
    [[ $differing =~ ^[0-9]+$ ]] && ((differing < 5000)) && break
    sleep 0.1
  done
  echo "halved, the window differs from the approved connect screen in $differing pixels"
  [[ $differing =~ ^[0-9]+$ ]] && ((differing < 5000)) || fail "the scaled window does not show the connect screen"
fi

close_and_expect_clean_exit "$close_window" "$window"
for helper in $standin_pid $manager_pid; do kill "$helper" 2>/dev/null || true; done
echo "window test $case passed"
