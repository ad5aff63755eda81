#!/usr/bin/env bash
# Builds the parsers' fuzz targets (clang, libFuzzer) in build/fuzz and runs each for SECONDS (default 10)
# on a copy of its seed corpus in tests/fuzz/corpus. Fails on any finding; the input that caused it is kept
# in build/fuzz/findings.
#   tools/fuzz.sh [SECONDS]
set -euo pipefail

seconds=${1:-10}
[[ $seconds =~ ^[0-9]+$ && $seconds -gt 0 ]] || { echo "usage: tools/fuzz.sh [SECONDS]" >&2; exit 2; }

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
tools/bootstrap.sh

cores=$(nproc)
build=build/fuzz
cmake -S . -B "$build" -DSENTROX_FUZZ=ON -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DSENTROX_LLD="$(command -v ld.lld >/dev/null && echo ON || echo OFF)" >/dev/null
cmake --build "$build" --parallel "$((cores < 8 ? cores : 8))"

targets=(VersionFuzz HexIdFuzz PidListFuzz UsbAudioIdsFuzz CdcResponseFuzz ProgressPercentFuzz ToolFailureFuzz
  LogLineFuzz SysfsHexFuzz UsbDescriptorsFuzz)
runs=$build/runs
findings=$build/findings
rm -rf "$runs"
mkdir -p "$runs" "$findings"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# run_target NAME: fuzzes on a scratch copy, so the committed seeds never change.
run_target() {
  local name=$1 work=$runs/$1
  mkdir -p "$work"
  cp -R "tests/fuzz/corpus/$name" "$work/corpus"
  local rc=0
  "$build/tests/fuzz/$name" "$work/corpus" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$findings/$name-" >"$work/log" 2>&1 || rc=$?
  echo "$rc" >"$work/rc"
}

# Up to four at a time: each run takes one core.
parallel=$((cores < 4 ? cores : 4))
running=0
for name in "${targets[@]}"; do
  if ((running >= parallel)); then
    wait -n || true
    running=$((running - 1))
  fi
  run_target "$name" &
  running=$((running + 1))
done
wait

failed=0
for name in "${targets[@]}"; do
  log=$runs/$name/log
  if [[ $(cat "$runs/$name/rc" 2>/dev/null) == 0 ]]; then verdict=ok; else verdict=FINDING; failed=1; fi
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  coverage=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -n 1 || true) # none in a run that stopped at once
  printf '%-20s %s: %s execs, %s\n' "$name" "$verdict" "${execs:-?}" "${coverage:-no coverage reported}"
  if [[ $verdict != ok ]]; then
    tail -n 40 "$log" | sed 's/^/    /'
  fi
done

if ((failed)); then
  echo "fuzz: findings above; inputs kept in $findings" >&2
  exit 1
fi
