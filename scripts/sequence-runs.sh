#!/usr/bin/env bash
# For developers, not for CI: runs one command-line sequence of the program
# many times over the same pictures, each run in a fresh home, and counts
# the runs that end by a signal, time out or print a sanitizer report. Meant
# for the sanitized build of scripts/fuzz.sh, whose program is built with
# AddressSanitizer and UndefinedBehaviorSanitizer, to chase a crash seen
# once in a while at the end of such a run.
#
#   scripts/sequence-runs.sh RUNS PICTURE...
#
# The sequence loads each picture, saves the scene and clears it (the last
# picture is not cleared), then exits: 3 commands per picture less one. A
# run that ended well must leave a scene file that holds what it saved
# last: one item, and the last picture's bytes as its one image.
# Environment: MIRABO_BUILD_DIR (default ./build-fuzz, with bin/mirabo built
# by `cmake --build build-fuzz --target mirabo`). The logs of failed runs are
# kept in sequence-failures in the build tree.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${MIRABO_BUILD_DIR:-$root/build-fuzz}"
program="$build/bin/mirabo"
timeout_s=120
if [ $# -lt 2 ] || ! [[ "$1" =~ ^[0-9]+$ ]]; then
  echo "usage: $0 RUNS PICTURE..." >&2
  exit 2
fi
runs="$1"
shift
[ -x "$program" ] || { echo "No program at $program." >&2; exit 2; }

work="$(mktemp -d "${TMPDIR:-/tmp}/mirabo-sequence.XXXXXX")"
trap 'rm -rf "$work"' EXIT
failed_logs="$build/sequence-failures"

commands=()
count=0
for picture in "$@"; do
  [ ${#commands[@]} -gt 0 ] && { commands+=(-c clearScene); count=$((count + 1)); }
  commands+=(-c "load;$(realpath "$picture")" -c "save;scene.mrb")
  count=$((count + 2))
done
commands+=(-c exit)
echo "$count commands and exit per run, $runs runs of $program"

export ASAN_OPTIONS="detect_leaks=0:abort_on_error=0:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:${UBSAN_OPTIONS:-}"
last_picture="$(realpath "${@: -1}")"
# What the scene file holds, as one line: its items and whether its one
# image is the last picture byte for byte; "unreadable" when it holds no
# intact database.
scene_holds() { # scene file
  python3 "$root/scripts/scene-database.py" "$1" "$work/scene.db" || { echo unreadable; return; }
  python3 -c '
import sqlite3, sys
database = sqlite3.connect(sys.argv[1])
items = database.execute("SELECT count(*) FROM items").fetchone()[0]
images = [row[0] for row in database.execute("SELECT data FROM images")]
picture = open(sys.argv[2], "rb").read()
print("%d items, %s" % (items, "the last picture" if images == [picture] else "%d other images" % len(images)))
' "$work/scene.db" "$last_picture"
}

failures=0
for run in $(seq 1 "$runs"); do
  home="$work/home"
  rm -rf "$home"
  mkdir -p "$home/config/Mirabo" "$home/data" "$home/cache" "$home/runtime" "$home/tmp" "$home/work"
  chmod 700 "$home/runtime"
  printf '[Analytics_Settings]\nAllowAnalytics=false\n[General_Settings]\nCheckForUpdates=false\n' \
    >"$home/config/Mirabo/Mirabo.ini"
  start=$(date +%s)
  (cd "$home/work" && exec env HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
    XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/runtime" TMPDIR="$home/tmp" QT_QPA_PLATFORM=offscreen \
    timeout -s KILL "$timeout_s" "$program" "${commands[@]}") >"$work/out.log" 2>&1
  status=$?
  secs=$(($(date +%s) - start))
  reason=""
  if [ "$status" -eq 137 ]; then
    reason="timed out"
  elif [ "$status" -gt 128 ]; then
    reason="signal $((status - 128))"
  elif grep -q -e "ERROR: AddressSanitizer" -e "runtime error:" "$work/out.log"; then
    reason="sanitizer report"
  elif [ "$status" -ne 0 ]; then
    reason="exit $status"
  else
    holds=$(scene_holds "$home/work/scene.mrb" 2>/dev/null)
    [ "$holds" = "1 items, the last picture" ] || reason="the scene file holds ${holds:-nothing}"
  fi
  if [ -n "$reason" ]; then
    failures=$((failures + 1))
    mkdir -p "$failed_logs"
    cp "$work/out.log" "$failed_logs/run-$run.log"
    echo "run $run: $reason after $secs s (log: $failed_logs/run-$run.log)"
  else
    echo "run $run: clean, $secs s"
  fi
done
echo "$runs runs, $failures failed."
[ "$failures" -eq 0 ]
