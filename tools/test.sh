#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: what needs a plain Debug build there, everything
# else in a Debug build with AddressSanitizer and UndefinedBehaviorSanitizer, the threaded code again under
# ThreadSanitizer
# (tools/tsan.sh), and each parser's fuzz target for a few seconds (tools/fuzz.sh). The benchmark's quick
# form runs once on the Debug build, so that a benchmark that no longer runs shows; its figures are not
# judged. Last, the Windows program is cross-built and its tests run under Wine (tests/windows).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
tools/bootstrap.sh

jobs=$(nproc)

# stage NAME: says how long the test command has run when a stage has ended, so a slow run shows where.
stage() {
  echo "test: $1 done, $((SECONDS / 60)) min $((SECONDS % 60)) s in"
}

# build_tree DIR CMAKE-ARGUMENT...
build_tree() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Debug "$@" >/dev/null
  cmake --build "$dir" --parallel "$jobs"
}

# run_tests DIR CTEST-ARGUMENT...
run_tests() {
  local dir=$1
  shift
  ctest --test-dir "$dir" --output-on-failure --parallel "$jobs" --no-tests=error "$@"
}

build_tree build/debug -DSENTROX_BENCH=ON
stage "Debug build"
# Every test and road runs once, in the sanitizer build below: it is a Debug build too, so a test there holds
# the program to everything it would here, and to the sanitizers' checks besides. Here only what that build
# leaves out: the package, made from this tree.
run_tests build/debug -R '^Package\.'
stage "Debug tests"

# ctest gives each test a process of its own; each binary runs once as a whole as well, so that a test that
# leaves the process other than it found it (a detected model, the log sinks, a stopped message loop) fails.
# They mostly wait on their devices and clocks, as do the slow end-to-end roads, which wait out the
# workflow's longest windows in real time: all of them run side by side, beside the next build.
binaries=(sentrox_tests sentrox_threaded_tests sentrox_device_tests)
whole=()
for binary in "${binaries[@]}"; do
  DISPLAY=no-display "build/debug/tests/$binary" --gtest_brief=1 >"build/debug/$binary.whole.log" 2>&1 &
  whole+=($!)
done
slow_log=build/debug/slow-roads.log
run_tests build/debug -L slow --parallel 8 >"$slow_log" 2>&1 &
slow_roads=$!
bench_log=build/debug/benchmark.log
tools/benchmark.sh --quick --build build/debug --out build/debug/benchmark/performance.md >"$bench_log" 2>&1 &
benchmark=$!

# Leaks inside the system's X11 and font libraries are theirs, not ours.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tests/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
build_tree build/sanitize -DSENTROX_SANITIZE=ON
stage "sanitizer build"
slow_rc=0 bench_rc=0
for index in "${!binaries[@]}"; do
  wait "${whole[$index]}" || { cat "build/debug/${binaries[$index]}.whole.log" >&2 && exit 1; }
done
wait "$slow_roads" || slow_rc=$?
wait "$benchmark" || bench_rc=$?
cat "$slow_log"
[[ $slow_rc -eq 0 ]] || exit "$slow_rc"
[[ $bench_rc -eq 0 ]] || { grep -v 'BadAtom' "$bench_log" >&2 && exit "$bench_rc"; }
stage "whole test programs, slow roads and benchmark"
run_tests build/sanitize -LE slow
stage "sanitizer tests and roads"
unset ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS

tools/tsan.sh
stage "ThreadSanitizer"
tools/fuzz.sh 10
stage "fuzzing"

# The Windows program, cross-built with MinGW-w64 (tools/build-windows.sh), and its tests under Wine.
tools/build-windows.sh build/windows
run_tests build/windows
stage "Windows"
