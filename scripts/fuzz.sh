#!/usr/bin/env bash
# Runs one fuzz target: scripts/fuzz.sh READER SECONDS
#
# READER is scenefile (the current scene file), legacy (1.6 to 1.10), oldest
# (1.2 to 1.5), records (item records), notehtml (note HTML) or pictures
# (the PNG, GIF and JPEG decoders of its own). The targets are
# built with clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer
# in a build tree of their own (build-fuzz, or MIRABO_FUZZ_BUILD_DIR), apart
# from the normal build and its tests. The seed corpus is written by the test
# generators into the build tree; what the fuzzer adds is kept in
# build-fuzz/corpus/READER, crashes and hangs in build-fuzz/findings/READER.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
readers="scenefile legacy oldest records notehtml pictures"
if [ $# -ne 2 ] || ! [[ " $readers " == *" $1 "* ]] || ! [[ "$2" =~ ^[0-9]+$ ]]; then
  echo "usage: $0 READER SECONDS   (READER: ${readers// /, })" >&2
  exit 2
fi
reader="$1"
seconds="$2"
build="${MIRABO_FUZZ_BUILD_DIR:-$root/build-fuzz}"

export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIRABO_FUZZ=ON
fi
cmake --build "$build" --target "fuzz_$reader" fuzz_makeseeds

export QT_QPA_PLATFORM=offscreen
# Qt and ImageMagick keep their caches until the process ends: not leaks of
# the readers.
export ASAN_OPTIONS="detect_leaks=0:allocator_may_return_null=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"

seeds="$build/seeds"
if [ ! -d "$seeds/$reader" ]; then
  rm -rf "$seeds"
  "$build/fuzz/fuzz_makeseeds" "$seeds"
fi
corpus="$build/corpus/$reader"
findings="$build/findings/$reader"
mkdir -p "$corpus" "$findings"

case "$reader" in
  notehtml) max_len=65536 ;;
  records) max_len=65536 ;;
  *) max_len=1048576 ;;
esac

# One job: the machine is shared. A case that takes longer than 20 s or
# more than 2 GB counts as a finding.
exec "$build/fuzz/fuzz_$reader" "$corpus" "$seeds/$reader" \
  -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -malloc_limit_mb=2048 \
  -max_len="$max_len" -print_final_stats=1 -artifact_prefix="$findings/"
