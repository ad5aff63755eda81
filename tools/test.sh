#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: in a plain Debug build and in a
# build with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
tools/bootstrap.sh

jobs=$(nproc)

run_suite() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Debug "$@" >/dev/null
  cmake --build "$dir" --parallel "$jobs"
  # The slow end-to-end roads wait out the workflow's longest windows in real time: run by hand (-L slow).
  ctest --test-dir "$dir" --output-on-failure --parallel "$jobs" --no-tests=error -LE slow
}

run_suite build/debug

# Leaks inside the system's X11 and font libraries are theirs, not ours.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tests/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
run_suite build/sanitize -DSENTROX_SANITIZE=ON
