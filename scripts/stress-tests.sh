#!/usr/bin/env bash
# For developers, not for CI: runs the whole test suite N times (default 3)
# with one CPU-bound busy process per core beside it, so that tests that only
# pass on an idle machine show up, then opens a damaged scene file 200 times
# from the command line, four runs at once. Prints every failure with its
# test's output and a line per run; ends non-zero when anything failed.
#
#   scripts/stress-tests.sh [N]
#
# Environment: MIRABO_BUILD_DIR (the build tree, default ./build, built
# already), STRESS_JOBS (tests at once, default 4), STRESS_BUSY (busy
# processes, default: the number of cores), STRESS_DAMAGED_RUNS (default 200;
# 0 skips that part).
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${MIRABO_BUILD_DIR:-$root/build}"
runs="${1:-3}"
jobs="${STRESS_JOBS:-4}"
busy="${STRESS_BUSY:-$(nproc)}"
damaged="${STRESS_DAMAGED_RUNS:-200}"

if [ ! -f "$build/CTestTestfile.cmake" ]; then
  echo "No build tree in $build: run scripts/build.sh first." >&2
  exit 2
fi

busy_pids=()
stop_busy() {
  for pid in "${busy_pids[@]}"; do
    kill "$pid" 2>/dev/null
  done
  wait 2>/dev/null
}
trap stop_busy EXIT
trap 'exit 130' INT TERM
for _ in $(seq "$busy"); do
  bash -c 'while :; do :; done' &
  busy_pids+=("$!")
done
echo "Busy processes: $busy; tests at once: $jobs; load: $(cut -d' ' -f1-3 /proc/loadavg)"

logs="$(mktemp -d)"
failed_runs=0
for run in $(seq "$runs"); do
  log="$logs/run-$run.log"
  start=$(date +%s)
  (cd "$build" && ctest -j "$jobs" --output-on-failure) >"$log" 2>&1
  rc=$?
  seconds=$(( $(date +%s) - start ))
  summary="$(grep -E 'tests passed|tests failed' "$log" | tail -1)"
  if [ "$rc" -eq 0 ]; then
    echo "Run $run/$runs: passed in ${seconds}s ($summary)"
  else
    failed_runs=$((failed_runs + 1))
    echo "Run $run/$runs: FAILED in ${seconds}s ($summary)"
    # The failed tests' own output, which --output-on-failure put in the log.
    sed -n '/The following tests FAILED/,$p' "$log"
    awk '/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: /{keep = /\*\*\*|Failed|Timeout|Exception/} keep' "$log"
    echo "Whole log: $log"
  fi
done

damaged_failed=0
if [ "$damaged" -gt 0 ]; then
  echo "Damaged scene file: $damaged runs, four at once ..."
  start=$(date +%s)
  MIRABO_DAMAGED_RUNS="$damaged" QT_QPA_PLATFORM=offscreen \
    "$build/tests/e2e/tst_commandline" damagedSceneFileFailsWithoutCrashing >"$logs/damaged.log" 2>&1
  damaged_failed=$?
  seconds=$(( $(date +%s) - start ))
  if [ "$damaged_failed" -eq 0 ]; then
    echo "Damaged scene file: every run ended with code 1, in ${seconds}s"
  else
    echo "Damaged scene file: FAILED in ${seconds}s"
    cat "$logs/damaged.log"
  fi
fi

echo "Suite: $((runs - failed_runs)) of $runs runs passed."
if [ "$failed_runs" -ne 0 ] || [ "$damaged_failed" -ne 0 ]; then
  exit 1
fi
rm -rf "$logs"
