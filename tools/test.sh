#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: in a plain Debug build and in a
# build with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
tools/bootstrap.sh

jobs=$(nproc)

# run_suite DIR CTEST-ARGUMENTS -- CMAKE-ARGUMENTS
run_suite() {
  local dir=$1 ctest_args=()
  shift
  while [[ $# -gt 0 && $1 != -- ]]; do ctest_args+=("$1"); shift; done
  [[ $# -gt 0 ]] && shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Debug "$@" >/dev/null
  cmake --build "$dir" --parallel "$jobs"
  ctest --test-dir "$dir" --output-on-failure --parallel "$jobs" --no-tests=error "${ctest_args[@]}"
}

run_suite build/debug --

# Leaks inside the system's X11 and font libraries are theirs, not ours.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tests/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# The slow end-to-end roads (the workflow's longest windows, in real time) run once, in the plain build.
run_suite build/sanitize -LE slow -- -DSENTROX_SANITIZE=ON
