#!/usr/bin/env bash
# Measures the updater side by side with its baselines and writes docs/performance.md, with its plots in
# docs/performance/: start-up to the first painted frame, with the machine's fonts and with a desktop's, and
# peak memory against a bare JUCE window, CPU at
# the connect screen and under the busy spinner, the healthy simulated Sentrox 30 road against the floor
# its waits and tools set, the message thread's longest stall on that road, the subprocess runner against
# running a tool directly, and the log sinks against fmt writing to a file that stays open.
#
#   tools/benchmark.sh [--quick] [--runs N] [--window S] [--roads N] [--build DIR] [--out FILE]
#     --quick      3 start-ups of each, 5 s CPU windows, one road, shorter micro-benchmarks (about 1 minute
#                  once built)
#     --build DIR  measure the programs of this build tree, of whatever build type (the test command's
#                  sanitizer tree, to see that the benchmark still runs), instead of build/bench (Release)
#     --runs N     start-ups of each program (9)
#     --window S   seconds of each CPU window (10)
#     --roads N    healthy roads (3)
#     --out FILE   the report (docs/performance.md); its plots go to a folder beside it named after it
#
# Benchmarks, not tests: nothing here fails on a time. It fails when a measurement cannot be taken (a road
# that does not reach "Firmware Updated"), which is why the test command runs the quick form once, figures
# judged by no one. It installs what it needs (Debian packages) when missing, builds in build/bench
# (Release) unless given a tree, runs everything on a private X server with the program's one-instance lock
# in a runtime folder of its own, and notes the machine's load with each figure: run it on a quiet machine.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
runs=9 window=10 roads=3 quick=0 out=$root/docs/performance.md build=$root/build/bench

while [[ $# -gt 0 ]]; do
  case $1 in
    --quick) quick=1 runs=3 window=5 roads=1 ;;
    --runs) runs=$2 && shift ;;
    --window) window=$2 && shift ;;
    --roads) roads=$2 && shift ;;
    --out) out=$2 && shift ;;
    --build) build=$2 && shift ;;
    *) echo "benchmark: unknown option $1 (see the head of $0)" >&2 && exit 2 ;;
  esac
  shift
done
out=$(realpath -m "$out")
build=$(realpath -m "$build")

# What the build and the runs need beyond the test command's packages.
"$root/tools/bootstrap.sh"
missing=()
for package in libbenchmark-dev gnuplot-nox python3 procps; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ $status == "install ok installed" ]] || missing+=("$package")
done
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "benchmark: installing ${missing[*]}"
  sudo=()
  [[ $(id -u) -eq 0 ]] || sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

jobs=$(nproc)
((jobs > 8)) && jobs=8
echo "benchmark: building in $build" >&2
if [[ $build == "$root/build/bench" ]]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DSENTROX_BENCH=ON >/dev/null
else
  # A tree of its own keeps its build type and settings; only the benchmarks are added to it.
  [[ -f $build/CMakeCache.txt ]] || { echo "benchmark: $build is no configured build tree" >&2 && exit 2; }
  cmake -S "$root" -B "$build" -DSENTROX_BENCH=ON >/dev/null
fi
cmake --build "$build" --parallel "$jobs" --target SentroxFirmwareUpdater sentrox-simulator bench-host \
  bench-bare-window bench-micro bench-print >/dev/null
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
program=$build/SentroxFirmwareUpdater_artefacts/${build_type:-Release}/sentrox-firmware-updater
host=$build/tools/bench/bench-host
bare=$build/tools/bench/bench-bare-window
simulator=$build/tools/simulator/sentrox-simulator

work=$(mktemp -d)
# shellcheck source=../tests/support/xvfb.sh
source "$root/tests/support/xvfb.sh"
cleanup() {
  stop_xvfb
  rm -rf "$work"
}
trap cleanup EXIT
start_xvfb
export HOME=$work/home
# The program's one-instance lock is the user's, in their runtime folder: one of its own here, so that
# another copy of the program that runs (a test) does not stop it from starting.
export XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$HOME" "$work/runs" "$work/logs"
mkdir -m 700 "$XDG_RUNTIME_DIR"
# The program refuses to run through sudo or pkexec; a benchmark started through them runs it as root on purpose.
unset SUDO_UID SUDO_GID SUDO_USER SUDO_COMMAND PKEXEC_UID

now_us() {
  echo "${EPOCHREALTIME/./}"
}

# The machine's load averages, kept with the figure they stand beside.
note_load() {
  echo "$1 $(cut -d' ' -f1-3 /proc/loadavg)" >>"$work/load.txt"
}

# A desktop's fonts, shown to the programs as the user's own font folder in a home of their own.
noto=$("$root/tools/desktop-fonts.sh" "$build/desktop-fonts")
mkdir -p "$work/noto-home/.local/share"
ln -sfn "$noto" "$work/noto-home/.local/share/fonts"

{
  echo "date $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "commit $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)$(git -C "$root" diff --quiet 2>/dev/null || echo ' (with changes)')"
  echo "cpu $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), $(nproc) threads"
  echo "memory $(awk '/MemTotal/ {printf "%.1f GB", $2 / 1048576}' /proc/meminfo)"
  echo "compiler $(c++ --version | head -n 1)"
  echo "juce $(dpkg-query -W -f='${Version}' juce-modules-source 2>/dev/null || echo unknown)"
  # The files JUCE's font list opens: those of its font-file suffixes in the folders fontconfig names.
  echo "fonts $(find /usr/share/fonts /usr/local/share/fonts "$HOME/.fonts" "$HOME/.local/share/fonts" -type f \
    \( -iname '*.ttf' -o -iname '*.otf' -o -iname '*.pfb' -o -iname '*.pcf' \) 2>/dev/null | wc -l)"
  echo "desktop-fonts $(find -L "$noto" -type f \( -iname '*.ttf' -o -iname '*.otf' \) 2>/dev/null | wc -l)"
  echo "logfs $(df -T "$work" | awk 'NR == 2 {print $2}')"
  echo "sizes $(stat -c %s "$program") $(stat -c %s "$bare")"
  echo "quick $quick"
  echo "window $window"
} >"$work/machine.txt"

# 1. Start-up: from the exec to the first painted frame, reported by the program's own probe. Each program starts
# with the machine's fonts, and again with a desktop's fonts (the Noto set) in the user's font folder as well.
echo "benchmark: start-up, $runs runs of each" >&2
note_load startup
startup_run() {
  local variant=$1 run=$2 report=$work/runs/startup-$1-$2.txt started
  local fonts_home=$HOME program=$host extras=
  case $variant in
    *-noto) fonts_home=$work/noto-home ;;
  esac
  case $variant in
    bare | bare-noto) program=$bare ;;
    # One typeface made from the embedded Roboto in a bare window, as JUCE makes it with its own font list.
    bare-font | bare-font-noto) program=$bare extras=font ;;
  esac
  started=$(now_us)
  HOME=$fonts_home SENTROX_BENCH_BARE_EXTRAS=$extras SENTROX_BENCH_MODE=startup SENTROX_BENCH_REPORT=$report \
    "$program" >/dev/null 2>&1 || true
  echo "started $started" >>"$report"
}
# The first run of each warms the caches; it is kept apart.
variants=(bare updater bare-font bare-noto updater-noto bare-font-noto)
for variant in "${variants[@]}"; do startup_run "$variant" warm; done
for run in $(seq 1 "$runs"); do
  for variant in "${variants[@]}"; do startup_run "$variant" "$run"; done
done

# Waits for a visible window of the process and prints its id.
window_of() {
  local pid=$1 title=$2 id
  for _ in $(seq 1 200); do
    id=$(xdotool search --onlyvisible --pid "$pid" --name "^$title\$" 2>/dev/null | head -n 1 || true)
    [[ -n $id ]] && echo "$id" && return 0
    sleep 0.05
  done
  return 1
}

# utime + stime in clock ticks: the fields after the command name, which may hold blanks.
cpu_ticks() {
  sed -e 's/^.*) //' "/proc/$1/stat" | awk '{print $12 + $13}'
}

# Each thread of the process: its name and its ticks, a line each.
thread_ticks() {
  local task
  for task in /proc/"$1"/task/*; do
    echo "$(tr ' ' _ <"$task/comm") $(sed -e 's/^.*) //' "$task/stat" | awk '{print $12 + $13}')"
  done
}

# 2 and 3. Memory and CPU of a program that shows its window and waits: peak resident size after the
# window has settled, then the CPU of it and of the X server over a window of wall time.
sample() {
  local name=$1 title=$2
  shift 2
  "$@" >/dev/null 2>&1 &
  local pid=$!
  if ! window_of "$pid" "$title" >/dev/null; then
    echo "benchmark: $name showed no window" >&2
    kill -INT "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    return 0
  fi
  # JUCE keeps a window's back buffer, and looks at it, for 3 s after the last paint.
  sleep 4
  note_load "$name"
  local started ended ticks xticks
  started=$(now_us) ticks=$(cpu_ticks "$pid") xticks=$(cpu_ticks "$XVFB_PID")
  thread_ticks "$pid" >"$work/threads-$name-before.txt"
  sleep "$window"
  ended=$(now_us)
  thread_ticks "$pid" >"$work/threads-$name-after.txt"
  echo "$name $((ended - started)) $(($(cpu_ticks "$pid") - ticks)) $(($(cpu_ticks "$XVFB_PID") - xticks))" \
    "$(awk '/VmHWM/ {print $2}' "/proc/$pid/status") $(awk '/VmRSS/ {print $2}' "/proc/$pid/status")" \
    >>"$work/samples.txt"
  kill -INT "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
echo "benchmark: memory and CPU, ${window} s windows" >&2
echo "ticks $(getconf CLK_TCK)" >>"$work/machine.txt"
sample bare-idle "Bench Bare Window" "$bare"
sample connect-idle "Sentrox Firmware Updater" "$program"
sample spinner "Sentrox Firmware Updater" env SENTROX_BENCH_MODE=busy "$host"

# 4 and 5. The healthy Sentrox 30 road in the simulator, pressed through by the host as soon as each
# button can be pressed; the stand-ins' own run times are taken around them in the program's folder.
# simulate.sh puts the program's access-rule helper beside the copy it is given, as the build does.
echo "benchmark: $roads healthy road(s)" >&2
mkdir -p "$work/road-app"
cp "$root/tools/bench/timed-program.sh" "$(dirname "$program")/sentrox-access-rule" "$work/road-app/"
failed_roads=0
for road in $(seq 1 "$roads"); do
  note_load "road-$road"
  report=$work/runs/road-$road.txt
  SENTROX_BENCH_MODE=road SENTROX_BENCH_REPORT=$report SENTROX_BENCH_HOST=$host \
    timeout 120 "$root/tools/simulate.sh" --app "$work/road-app/timed-program.sh" --simulator "$simulator" \
    --tool-pause 0.3 >"$work/runs/road-$road.out" 2>&1 || true
  if ! grep -E -q ' screen (.* \| )?Firmware Updated( \||$)' "$report" 2>/dev/null ||
    ! grep -E -q '^[0-9]+ finished( |$)' "$report"; then
    echo "benchmark: road $road did not reach \"Firmware Updated\"; its last lines:" >&2
    tail -n 15 "$work/runs/road-$road.out" >&2
    failed_roads=$((failed_roads + 1))
  fi
done

# 6 and 7. The runner and the log sinks; standard error is one of the sinks, so it goes to a file.
echo "benchmark: subprocess runner and logging" >&2
note_load micro
SENTROX_BENCH_QUICK=$quick SENTROX_BENCH_LOG_DIR=$work/logs timeout 600 "$build/tools/bench/bench-micro" \
  --benchmark_out="$work/micro.json" --benchmark_out_format=json >/dev/null 2>"$work/logs/stderr.log"

python3 "$root/tools/bench/report.py" "$work" "$out"
echo "benchmark: wrote $out" >&2
[[ $failed_roads -eq 0 ]] || { echo "benchmark: $failed_roads of $roads road(s) failed" >&2 && exit 1; }
