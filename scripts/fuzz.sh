#!/usr/bin/env bash
# Fuzzes the readers of outside data: scripts/fuzz.sh READER|all SECONDS
#
# READER is one of the targets below, or all of them one after another (two
# at a time: the machine is shared), each for SECONDS:
#   scenefile    the current scene file
#   legacy       scene files 1.6 to 1.10
#   oldest       scene files 1.2 to 1.5
#   records      item records (clipboard, drag and drop, legacy files)
#   notehtml     note HTML, set on a note, laid out and painted
#   pictures     the PNG, GIF and JPEG decoders of its own, the header check
#   images       pictures through the program's decoder: ImageMagick, WebP, SVG
#   svg          SVG: the removal of external references, then Qt's reader
#   webpages     the pictures and inline SVGs a web page or pasted HTML shows
#   crashevents  crash-report event files left in the data folder
#   settings     the settings file
#   commands     the text of -c commands
#   changelog    the changelog HTML an update server sends, as the update
#                window shows it
# The targets are built with clang, libFuzzer, AddressSanitizer,
# LeakSanitizer and UndefinedBehaviorSanitizer in a build tree of their own
# (build-fuzz, or MIRABO_FUZZ_BUILD_DIR), apart from the normal build and its
# tests. The seeds are written by fuzz_makeseeds from the test generators
# and the program's own writers; with MIRABO_CORPORA_SOURCES naming a folder
# of unpacked Debian sources (scripts/hostile-inputs.sh --corpora keeps them
# there), their test pictures are seeds of `images` too. What the fuzzer adds
# is kept in build-fuzz/corpus/READER, crashes, leaks, out-of-memory cases
# and time-outs in build-fuzz/findings/READER, its output in
# build-fuzz/logs/READER.log. Each run ends with a line per target: inputs,
# inputs a second, coverage at start and end, and its findings.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
readers="scenefile legacy oldest records notehtml pictures images svg webpages crashevents settings commands changelog"
if [ $# -ne 2 ] || ! [[ " all $readers " == *" $1 "* ]] || ! [[ "$2" =~ ^[0-9]+$ ]]; then
  echo "usage: $0 READER|all SECONDS   (READER: ${readers// /, })" >&2
  exit 2
fi
chosen="$1"
[ "$chosen" = all ] && chosen="$readers"
seconds="$2"
build="${MIRABO_FUZZ_BUILD_DIR:-$root/build-fuzz}"

export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
if [ ! -f "$build/build.ninja" ]; then
  # -O1 and line tables only: a build a third quicker, and stack traces
  # that still name every line.
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIRABO_FUZZ=ON \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG"
fi
targets=(fuzz_makeseeds)
for reader in $chosen; do targets+=("fuzz_$reader"); done
cmake --build "$build" --target "${targets[@]}" -- -j"${MIRABO_FUZZ_JOBS:-3}"

export QT_QPA_PLATFORM=offscreen
# Leaks are findings. Qt keeps what it sets up once (fonts, plugins, the
# image readers' caches) until the process ends: fuzz/lsan.supp names those.
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1:${ASAN_OPTIONS:-}"
export LSAN_OPTIONS="suppressions=$root/fuzz/lsan.supp:print_suppressions=0:${LSAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"

memory="$(mktemp -d "${MIRABO_FUZZ_MEMORY:-/dev/shm}/mirabo-fuzz.XXXXXX")"
trap 'rm -rf "$memory"' EXIT
mkdir -p "$memory/seeds"

seeds="$build/seeds"
if [ ! -f "$seeds/.written" ] || [ "$build/fuzz/fuzz_makeseeds" -nt "$seeds/.written" ]; then
  rm -rf "$seeds"
  TMPDIR="$memory/seeds" XDG_DATA_HOME="$memory/seeds" XDG_CONFIG_HOME="$memory/seeds" \
    XDG_CACHE_HOME="$memory/seeds" "$build/fuzz/fuzz_makeseeds" "$seeds"
  if [ -n "${MIRABO_CORPORA_SOURCES:-}" ] && [ -d "$MIRABO_CORPORA_SOURCES" ]; then
    # Each test picture under its suffix's code (the first byte of an
    # `images` input), no larger than the fuzzer takes.
    python3 - "$MIRABO_CORPORA_SOURCES" "$seeds/images" <<'EOF'
import hashlib, os, sys
suffixes = ["tif", "ico", "cur", "bmp", "psd", "tga", "pnm", "ppm", "pgm", "pbm", "xpm", "webp", "svg", "svgz",
            "pcx", "sgi", "ras", "xbm", "dds", "hdr", "png", "gif", "jpg", "heic", "avif", "jxl", "exr", "qoi",
            "wbmp", "pict", "miff", "fits"]
alias = {"tiff": "tif", "jpeg": "jpg", "pam": "pnm"}  # fuzz::imageSuffixes, in its order
os.makedirs(sys.argv[2], exist_ok=True)
for folder, _, names in os.walk(sys.argv[1]):
    for name in names:
        suffix = alias.get(name.rsplit(".", 1)[-1].lower(), name.rsplit(".", 1)[-1].lower())
        path = os.path.join(folder, name)
        if suffix not in suffixes or not os.path.isfile(path) or os.path.getsize(path) > 256 * 1024:
            continue
        data = bytes([suffixes.index(suffix)]) + open(path, "rb").read()
        open(os.path.join(sys.argv[2], "deb-" + hashlib.sha1(data).hexdigest()[:16] + "." + suffix), "wb").write(data)
EOF
  fi
  touch "$seeds/.written"
fi

findings_of() { # findings_of FOLDER KIND: how many findings of KIND the folder holds
  find "$1" -maxdepth 1 -name "$2-*" | wc -l
}

run_one() {
  local reader="$1" corpus="$build/corpus/$1" findings="$build/findings/$1" log="$build/logs/$1.log"
  local max_len=1048576
  case "$reader" in
    notehtml | records | webpages | crashevents | settings | commands | changelog) max_len=65536 ;;
  esac
  mkdir -p "$corpus" "$findings" "$seeds/$reader" "$build/logs"
  local before
  before="$(for kind in crash leak oom timeout; do findings_of "$findings" "$kind"; done | paste -sd' ')"
  local start=$SECONDS
  # The files a reader writes (the scene-file targets write each input and
  # keep a working store in the data folder) are in memory: a disk's writes
  # and syncs would make every input cost a few hundred milliseconds. Nor do
  # they touch the settings and data of whoever runs this.
  local home="$memory/$reader"
  mkdir -p "$home/tmp" "$home/data" "$home/config" "$home/cache"
  # ImageMagick's libraries have no frame pointers: the stacks of their
  # allocations are unwound the slow way, or no suppression could name them.
  local asan="$ASAN_OPTIONS"
  [ "$reader" = images ] && asan="fast_unwind_on_malloc=0:$asan"
  # A case that takes longer than 20 s or more than 2 GB counts as a finding.
  ASAN_OPTIONS="$asan" TMPDIR="$home/tmp" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
    XDG_CACHE_HOME="$home/cache" "$build/fuzz/fuzz_$reader" "$corpus" "$seeds/$reader" \
    -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -malloc_limit_mb=2048 \
    -max_len="$max_len" -print_final_stats=1 -artifact_prefix="$findings/" >"$log" 2>&1 || true
  local after
  after="$(for kind in crash leak oom timeout; do findings_of "$findings" "$kind"; done | paste -sd' ')"
  awk -v reader="$reader" -v seconds="$((SECONDS - start))" -v before="$before" -v after="$after" '
    /INITED cov:/ { for (i = 1; i <= NF; i++) if ($i == "cov:") startcov = $(i + 1) }
    /^#[0-9]+.* cov: / { for (i = 1; i <= NF; i++) if ($i == "cov:") endcov = $(i + 1) }
    /^stat::number_of_executed_units:/ { inputs = $2 }
    /^stat::average_exec_per_sec:/ { rate = $2 }
    END {
      split(before, b, " "); split(after, a, " ")
      printf "%-12s %8d s %10d inputs %8d/s  cov %6d -> %-6d  crashes %d  leaks %d  oom %d  timeouts %d\n",
        reader, seconds, inputs, rate, startcov, endcov, a[1] - b[1], a[2] - b[2], a[3] - b[3], a[4] - b[4]
    }' "$log" >"$build/logs/$reader.summary"
  cat "$build/logs/$reader.summary"
}

# Two at a time: the machine is shared.
running=0
for reader in $chosen; do
  run_one "$reader" &
  running=$((running + 1))
  if [ "$running" -ge 2 ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait
echo
echo "target         time        inputs    inputs/s  coverage          findings"
for reader in $chosen; do cat "$build/logs/$reader.summary"; done
