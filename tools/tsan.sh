#!/usr/bin/env bash
# Builds the tests of the code that runs on more than one thread with ThreadSanitizer, and runs them (the tests
# labelled tsan in tests/CMakeLists.txt); a race fails the test it shows up in. Arguments go to ctest, e.g. --repeat until-fail:10.
# With --whole (the test command's form), each of the two test programs runs once as a whole instead, side by
# side, so that a test that leaves the process other than it found it fails too.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

dir=build/tsan
jobs=$(nproc)

cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DSENTROX_TSAN=ON -DSENTROX_LLD="$(command -v ld.lld >/dev/null && echo ON || echo OFF)" >/dev/null
cmake --build "$dir" --parallel "$jobs" --target sentrox_threaded_tests sentrox_device_tests

# Options given by the caller come last and win. The children of the device tests inherit the preloaded
# runtime and these options too.
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/tsan.supp:${TSAN_OPTIONS:-}"

if [[ ${1:-} == --whole ]]; then
  programs=(sentrox_threaded_tests sentrox_device_tests)
  runs=()
  for program in "${programs[@]}"; do
    DISPLAY=no-display "$dir/tests/$program" --gtest_brief=1 >"$dir/$program.whole.log" 2>&1 &
    runs+=($!)
  done
  failed=0
  for index in "${!programs[@]}"; do
    if ! wait "${runs[$index]}"; then
      cat "$dir/${programs[$index]}.whole.log" >&2
      failed=1
    fi
  done
  exit "$failed"
fi

ctest --test-dir "$dir" --output-on-failure --parallel "$jobs" --no-tests=error -L tsan "$@"
