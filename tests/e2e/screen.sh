# shellcheck shell=bash
# Sourced by the end-to-end road scripts: screenshots of the updater's window, the text on them read by
# OCR, and clicks on the action button. Needs DISPLAY (tests/support/xvfb.sh), ImageMagick, tesseract and
# xdotool. The caller sets FIND_BUTTON to the find-button program before it calls click_action.
#
#   shoot WINDOW FILE                                          screenshot of the window, as PNG
#   screen_text FILE                                           the screenshot's text, normalised
#   screen_text_in FILE WxH+X+Y                                the one line of text in that area, normalised
#   screen_lines_in FILE WxH+X+Y                               the lines of light text in that area, normalised
#   record_screen WINDOW DIR                                   screenshots into DIR until DIR/stop (below)
#   wait_for_screen WINDOW TEXT [TIMEOUT_SECONDS=20] [SAVE_AS] until the window shows TEXT (whole seconds)
#   toast_shown FILE                                           whether the screenshot has the toast, fully shown
#   wait_for_toast WINDOW TEXT [TIMEOUT_SECONDS=20]            until the window's toast says TEXT
#   click_action WINDOW                                        clicks the red action button
#
# Normalised text has straight quotes and one blank for every run of white space, newlines too, so that a
# phrase that wraps on screen matches as one line. The text on the red button is not read.

# One thread each: a small screenshot gains nothing from more, and roads read their screens side by side.
export OMP_THREAD_LIMIT=1 MAGICK_THREAD_LIMIT=1

_screen_window_exists() {
  xwininfo -id "$1" >/dev/null 2>&1
}

# For a window that does not exist, import waits for a window to be picked with the mouse; one that goes
# while it is being taken is caught by the time limit.
shoot() {
  local window=$1 file=$2
  if ! _screen_window_exists "$window"; then
    echo "shoot: no window $window" >&2
    return 1
  fi
  if ! timeout 10 import -window "$window" "png:$file" 2>/dev/null; then
    echo "shoot: no screenshot of window $window" >&2
    return 1
  fi
}

# Reads stdin. The curly quotes by their UTF-8 bytes, so that any locale matches them.
_screen_normalise() {
  sed -e $'s/\xe2\x80\x98/\'/g; s/\xe2\x80\x99/\'/g; s/\xe2\x80\x9c/"/g; s/\xe2\x80\x9d/"/g' |
    tr -s '[:space:]' ' ' | sed -e 's/^ //; s/ $//'
}

# Two readings, side by side. Tesseract reads dark text on light best, so the first is the screen in grey,
# inverted (the grey captions on the dark background are lost without it); but it binarises the whole
# picture at one level, at which white text on the toast's grey panel goes with the panel. A fixed threshold
# between panel and text keeps that, but loses the grey texts.
screen_text() {
  local file=$1 panel plain
  if [[ ! -r $file ]]; then
    echo "screen_text: cannot read $file" >&2
    return 1
  fi
  panel=$(mktemp)
  { convert "$file" -colorspace gray -filter Triangle -resize 200% -threshold 50% png:- |
    tesseract stdin stdout >"$panel" 2>/dev/null; } &
  plain=$(convert "$file" -colorspace gray -negate -filter Triangle -resize 200% png:- |
    tesseract stdin stdout 2>/dev/null) || plain=
  wait $! || true
  printf '%s\n%s\n' "$plain" "$(cat "$panel")" | _screen_normalise
  rm -f "$panel"
}

screen_text_in() {
  local file=$1 area=$2
  if [[ ! -r $file ]]; then
    echo "screen_text_in: cannot read $file" >&2
    return 1
  fi
  # Tesseract reads letters into an area that holds none: no light pixel there is no text.
  [[ $(convert "$file" -crop "$area" +repage -colorspace gray -format '%[fx:maxima > 0.5]' info:) == 1 ]] || return 0
  convert "$file" -crop "$area" +repage -colorspace gray -negate -filter Triangle -resize 300% -threshold 50% png:- |
    tesseract stdin stdout --psm 7 2>/dev/null | _screen_normalise
}

# Light text on the dark window, over several lines (a wrapped label), in one reading of the area alone.
screen_lines_in() {
  local file=$1 area=$2
  if [[ ! -r $file ]]; then
    echo "screen_lines_in: cannot read $file" >&2
    return 1
  fi
  convert "$file" -crop "$area" +repage -colorspace gray -negate -filter Triangle -resize 300% png:- |
    tesseract stdin stdout --psm 6 2>/dev/null | _screen_normalise
}

# A screenshot takes milliseconds and a reading seconds on a loaded machine, so a screen that shows only
# for a moment is recorded while it shows and read afterwards: DIR/0.png, DIR/1.png, ... about ten a
# second, each complete once it has its name, until DIR/stop exists or the window is gone; then DIR/done.
record_screen() {
  local window=$1 dir=$2 n=0
  mkdir -p "$dir"
  while [[ ! -e $dir/stop ]] && _screen_window_exists "$window"; do
    if timeout 10 import -window "$window" "png:$dir/next.png" 2>/dev/null; then
      mv "$dir/next.png" "$dir/$n.png"
      n=$((n + 1))
    fi
    sleep 0.1
  done
  touch "$dir/done"
}

_screen_now_ms() {
  echo $(($(date +%s%N) / 1000000))
}

wait_for_screen() {
  local window=$1 text=$2 timeout=${3:-20} save_as=${4:-}
  local want shot seen='' started now deadline
  want=$(printf '%s' "$text" | _screen_normalise)
  shot=$(mktemp --suffix=.png)
  deadline=$(($(_screen_now_ms) + timeout * 1000))

  while :; do
    started=$(_screen_now_ms)
    if ! _screen_window_exists "$window"; then
      echo "wait_for_screen: window $window is gone, waiting for \"$want\"; it last said: ${seen:-nothing}" >&2
      rm -f "$shot"
      return 1
    fi
    if shoot "$window" "$shot" 2>/dev/null; then
      seen=$(screen_text "$shot")
      if [[ $seen == *"$want"* ]]; then
        if [[ -n $save_as ]]; then
          cp "$shot" "$save_as"
        fi
        rm -f "$shot"
        return 0
      fi
    fi
    now=$(_screen_now_ms)
    if ((now >= deadline)); then
      echo "wait_for_screen: no \"$want\" on window $window after ${timeout} s; it last said: ${seen:-nothing}" >&2
      rm -f "$shot"
      return 1
    fi
    # One reading takes about as long as the interval; sleep only what is left of it.
    if ((now - started < 500)); then
      sleep "0.$(printf '%03d' $((500 - (now - started))))"
    fi
  done
}

# The toast's panel (grey 69) at the top of the window, from x 40 to 334 and y 40 to 119; all four corners of
# its inside hold that grey only once it has faded in, and no screen has it there.
toast_area=295x80+40+40

toast_shown() {
  local file=$1 point channel test=""
  for point in 45,45 330,45 45,114 330,114; do
    for channel in r g b; do
      test+="abs(p{$point}.$channel*255-69)<1.5 && "
    done
  done
  [[ $(convert "$file" -format "%[fx:${test}1]" info: 2>/dev/null) == 1 ]]
}

# A toast stands for five seconds, and on a loaded machine one reading can take as long: the window is
# shot until a shot has the toast, and that shot is read, its toast alone and then the whole of it.
wait_for_toast() {
  local window=$1 text=$2 timeout=${3:-20}
  local want shot seen='' deadline
  want=$(printf '%s' "$text" | _screen_normalise)
  shot=$(mktemp --suffix=.png)
  deadline=$(($(_screen_now_ms) + timeout * 1000))

  while :; do
    if ! _screen_window_exists "$window"; then
      echo "wait_for_toast: window $window is gone, waiting for \"$want\"; its toast last said: ${seen:-nothing}" >&2
      rm -f "$shot"
      return 1
    fi
    if shoot "$window" "$shot" 2>/dev/null && toast_shown "$shot"; then
      seen=$(screen_lines_in "$shot" "$toast_area")
      if [[ $seen == *"$want"* || $(screen_text "$shot") == *"$want"* ]]; then
        rm -f "$shot"
        return 0
      fi
    fi
    if (($(_screen_now_ms) >= deadline)); then
      echo "wait_for_toast: no toast \"$want\" on window $window after ${timeout} s; it last said: ${seen:-nothing}" >&2
      rm -f "$shot"
      return 1
    fi
    sleep 0.1
  done
}

click_action() {
  local window=$1 shot centre="" x y deadline
  if [[ -z ${FIND_BUTTON:-} ]]; then
    echo "click_action: FIND_BUTTON is not set" >&2
    return 1
  fi
  shot=$(mktemp --suffix=.png)
  # A screen that has just come may not be painted whole yet on a loaded machine: look again for a while.
  deadline=$(($(_screen_now_ms) + 10000))
  while :; do
    if ! shoot "$window" "$shot"; then
      rm -f "$shot"
      return 1
    fi
    centre=$("$FIND_BUTTON" "$shot" 2>/dev/null) && break
    if (($(_screen_now_ms) >= deadline)); then
      echo "click_action: no action button on window $window, which says: $(screen_text "$shot")" >&2
      rm -f "$shot"
      return 1
    fi
    sleep 0.2
  done
  rm -f "$shot"
  read -r x y <<<"$centre"
  # A button under the pointer is drawn darker, and the next screen's button is often in the same place:
  # the pointer leaves the window after the click.
  xdotool mousemove --window "$window" "$x" "$y" click 1 mousemove 0 0
}
