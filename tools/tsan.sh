#!/usr/bin/env bash
# Builds the tests of the code that runs on more than one thread with ThreadSanitizer, and runs them; a race
# fails the test it shows up in. Arguments go to ctest, e.g. --repeat until-fail:10.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

dir=build/tsan
jobs=$(nproc)

# By test suite (CMake's regular expressions know no \w).
suites=(
  # the engine, its task thread and the queues between them
  EngineTest TaskThreadTest
  # the logger and its sinks, written from several threads at once
  LogCallSite LogThreshold LogDispatch LogStreamSink LogFileSink
  # the subprocess runner, its reader thread, and the flashers on it
  SubprocessTest FlasherTest '(Dfu|Esp)/[A-Za-z]+' RealDfuUtilTest
  # the start-up's pictures, decoded side by side while the window is made
  PictureDecoderTest MainComponentTest
  # the control port against the simulated firmware, which answers on a thread of its own
  SerialPortTest 'CdcWrapper[A-Za-z]*'
  # the workflow's roads in process (WorkflowRoadTest.cpp), in the simulated USB worlds
  WorkflowRoadTest Models/SentroxRoadTest Versions/DowngradeGuardTest Searches/PortRetryTest
  ControlPorts/DeviceDetectionTest Drivers/DriverRoadTest Writes/SwapTest
  # the DFU-mode device's faults, its boot loader answering on umockdev's thread
  Faults/DfuFaultTest
)
pattern="^($(IFS='|'; echo "${suites[*]}"))\\."

cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DSENTROX_TSAN=ON >/dev/null
cmake --build "$dir" --parallel "$jobs" --target sentrox_tests sentrox_device_tests

# Options given by the caller come last and win. The children of the device tests inherit the preloaded
# runtime and these options too.
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/tsan.supp:${TSAN_OPTIONS:-}"
ctest --test-dir "$dir" --output-on-failure --parallel "$jobs" --no-tests=error -R "$pattern" "$@"
