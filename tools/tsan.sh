#!/usr/bin/env bash
# Builds the tests of the code that runs on more than one thread with ThreadSanitizer, and runs them (the tests
# labelled tsan in tests/CMakeLists.txt); a race fails the test it shows up in. Arguments go to ctest, e.g. --repeat until-fail:10.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

dir=build/tsan
jobs=$(nproc)

cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DSENTROX_TSAN=ON >/dev/null
cmake --build "$dir" --parallel "$jobs" --target sentrox_threaded_tests sentrox_device_tests

# Options given by the caller come last and win. The children of the device tests inherit the preloaded
# runtime and these options too.
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/tsan.supp:${TSAN_OPTIONS:-}"
ctest --test-dir "$dir" --output-on-failure --parallel "$jobs" --no-tests=error -L tsan "$@"
