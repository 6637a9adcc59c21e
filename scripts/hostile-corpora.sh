#!/usr/bin/env bash
# The --corpora mode of scripts/hostile-inputs.sh (see there): every picture
# of the picture libraries' own test sets, opened by the built program one
# at a time, each within 20 s and below 1 GiB of peak memory. Prints a row
# per file and then a table per package: files, loaded (exit 0), refused
# (exit 1), the longest run, the highest peak and the failures.
#
#   scripts/hostile-corpora.sh [SOURCE PACKAGE...]
#
# MIRABO_CORPORA_SOURCES names a folder that keeps the unpacked sources
# between runs (one subfolder per package, fetched only when missing);
# without it they go into a temporary folder removed at the end.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${MIRABO_BUILD_DIR:-$root/build}"
program="$build/bin/mirabo"
timeout_s=20
limit_kib=$((1024 * 1024))
[ ${#packages[@]} -eq 0 ] && packages=(libpng1.6 libjpeg-turbo giflib libwebp tiff qt6-imageformats qt6-base librsvg)

if [ ! -x "$program" ]; then
  echo "No program at $program: run scripts/build.sh --target mirabo first." >&2
  exit 2
fi
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time) is needed for the peak memory." >&2; exit 2; }
SUDO=""
[ "$(id -u)" != 0 ] && SUDO="sudo"

# shellcheck source=scripts/corpora.sh
. "$root/scripts/corpora.sh"
corpora_prepare corpora "$@" || exit 2

home="$work/home"
mkdir -p "$home/config/Mirabo" "$home/data" "$home/cache" "$home/runtime" "$home/tmp"
chmod 700 "$home/runtime"
printf '[Analytics_Settings]\nAllowAnalytics=false\n[General_Settings]\nCheckForUpdates=false\n' \
  >"$home/config/Mirabo/Mirabo.ini"

failures=0
files=0
summary="$work/summary"
: >"$summary"
printf '%-72s %-12s %6s %8s\n' "file" "ended" "secs" "peak MiB"
for package in "${packages[@]}"; do
  if [ ! -d "$sources/$package" ]; then
    printf '%-18s not fetched\n' "$package" >>"$summary"
    failures=$((failures + 1))
    continue
  fi
  p_files=0 p_loaded=0 p_refused=0 p_failed=0 p_secs=0 p_peak=0
  while IFS= read -r -d '' file; do
    files=$((files + 1))
    p_files=$((p_files + 1))
    start=$(date +%s.%N)
    env HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
      XDG_RUNTIME_DIR="$home/runtime" TMPDIR="$home/tmp" QT_QPA_PLATFORM=offscreen \
      /usr/bin/time -f '%M' -o "$work/peak" timeout -s KILL "$timeout_s" "$program" -c "load;$file" -c exit \
      >"$work/out.log" 2>&1
    status=$?
    end=$(date +%s.%N)
    secs=$(echo "$end - $start" | bc)
    # GNU time notes a killed command's signal before the peak.
    peak_kib=$(tail -n 1 "$work/peak" 2>/dev/null)
    [[ "$peak_kib" =~ ^[0-9]+$ ]] || peak_kib=0
    ended="exit $status"
    failed=0
    if [ "$status" -eq 137 ] || [ "$(echo "$secs >= $timeout_s" | bc)" = 1 ]; then
      ended="TIMED OUT"
      failed=1
    elif [ "$status" -gt 128 ]; then
      ended="SIGNAL $((status - 128))"
      failed=1
    elif [ "$peak_kib" -ge "$limit_kib" ]; then
      ended="$ended, >1 GiB"
      failed=1
    elif [ "$status" -eq 0 ]; then
      p_loaded=$((p_loaded + 1))
    elif [ "$status" -eq 1 ]; then
      p_refused=$((p_refused + 1))
    else
      ended="$ended?"
      failed=1
    fi
    [ "$failed" = 1 ] && { failures=$((failures + 1)); p_failed=$((p_failed + 1)); }
    [ "$(echo "$secs > $p_secs" | bc)" = 1 ] && p_secs=$secs
    [ "$peak_kib" -gt "$p_peak" ] && p_peak=$peak_kib
    printf '%-72s %-12s %6.1f %8d\n' "$package/${file#"$sources/$package/"}" "$ended" "$secs" $((peak_kib / 1024))
  done < <(test_pictures "$sources" "$package")
  printf '%-18s %6d %7d %8d %9.1f %9d %9d\n' "$package" "$p_files" "$p_loaded" "$p_refused" "$p_secs" \
    $((p_peak / 1024)) "$p_failed" >>"$summary"
done

echo
printf '%-18s %6s %7s %8s %9s %9s %9s\n' "package" "files" "loaded" "refused" "max secs" "max MiB" "failures"
cat "$summary"
echo
echo "$files file(s) opened, $failures failed."
[ "$failures" -eq 0 ]
