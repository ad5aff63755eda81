#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: everything in a Debug build with AddressSanitizer
# and UndefinedBehaviorSanitizer, the package from a plain build of what it holds, the threaded code again
# under ThreadSanitizer (tools/tsan.sh), and each parser's fuzz target for a few seconds (tools/fuzz.sh). The
# benchmark's quick form runs once on the sanitizer build, so that a benchmark that no longer runs shows; its
# figures are not judged. Last, the Windows program is cross-built and its tests run under Wine
# (tests/windows).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
tools/bootstrap.sh

jobs=$(nproc)

# stage NAME: says how long the test command has run when a stage has ended, so a slow run shows where.
stage() {
  echo "test: $1 done, $((SECONDS / 60)) min $((SECONDS % 60)) s in"
}

# The large test programs link several times faster with lld, where it is installed.
lld=$(command -v ld.lld >/dev/null && echo ON || echo OFF)

# build_tree DIR CMAKE-ARGUMENT...; further arguments after "--" name the targets to build.
build_tree() {
  local dir=$1 targets=()
  shift
  local configure=()
  while (($#)) && [[ $1 != -- ]]; do
    configure+=("$1")
    shift
  done
  (($#)) && shift && targets=(--target "$@")
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DSENTROX_LLD="$lld" "${configure[@]}" >/dev/null
  cmake --build "$dir" --parallel "$jobs" "${targets[@]}"
}

# run_tests DIR CTEST-ARGUMENT...
run_tests() {
  local dir=$1
  shift
  ctest --test-dir "$dir" --output-on-failure --parallel "$jobs" --no-tests=error "$@"
}

# Every test and road runs in the sanitizer build: a Debug build, so a test there holds the program to
# everything a plain Debug build would, and to the sanitizers' checks besides. Leaks inside the system's X11
# and font libraries are theirs, not ours.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tests/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
build_tree build/sanitize -DSENTROX_SANITIZE=ON -DSENTROX_BENCH=ON
stage "sanitizer build"
run_tests build/sanitize -LE slow
stage "sanitizer tests and roads"

# ctest gives each test a process of its own; the program of the unit tests runs once as a whole as well, so
# that a test that leaves the process other than it found it (a detected model, the log sinks, a stopped
# message loop) fails; the threaded and device tests run whole under ThreadSanitizer below. They wait on
# their devices and clocks, as do the slow end-to-end roads, which wait out the workflow's longest windows in
# real time: all of them run side by side, beside the next builds.
whole_log=build/sanitize/sentrox_tests.whole.log
DISPLAY=no-display build/sanitize/tests/sentrox_tests --gtest_brief=1 >"$whole_log" 2>&1 &
whole=$!
slow_log=build/sanitize/slow-roads.log
run_tests build/sanitize -L slow --parallel 8 >"$slow_log" 2>&1 &
slow_roads=$!
bench_log=build/sanitize/benchmark.log
tools/benchmark.sh --quick --build build/sanitize --out build/sanitize/benchmark/performance.md >"$bench_log" 2>&1 &
benchmark=$!
unset ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS

# The package, made from a plain build of what it holds (a sanitizer's runtime is no part of it); the
# install step takes what is built, not the whole tree.
build_tree build/package -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON -- SentroxFirmwareUpdater sentrox-access-rule \
  sentrox_desktop_icons sentrox_packaging_docs close-window app-directory-probe
run_tests build/package -R '^Package\.'
stage "package"

tools/tsan.sh --whole
stage "ThreadSanitizer"

slow_rc=0 bench_rc=0
wait "$whole" || { cat "$whole_log" >&2 && exit 1; }
wait "$slow_roads" || slow_rc=$?
wait "$benchmark" || bench_rc=$?
cat "$slow_log"
[[ $slow_rc -eq 0 ]] || exit "$slow_rc"
[[ $bench_rc -eq 0 ]] || { grep -v 'BadAtom' "$bench_log" >&2 && exit "$bench_rc"; }
stage "whole unit tests, slow roads and benchmark"

tools/fuzz.sh 10
stage "fuzzing"

# The Windows program, cross-built with MinGW-w64 (tools/build-windows.sh), and its tests under Wine.
tools/build-windows.sh build/windows
run_tests build/windows
stage "Windows"
