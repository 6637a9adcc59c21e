#!/usr/bin/env bash
# The --corpora mode of scripts/hostile-inputs.sh (see there): every picture
# of the picture libraries' own test sets, opened by the built program one
# at a time, each within 20 s and below 1 GiB of peak memory.
#
#   scripts/hostile-corpora.sh [SOURCE PACKAGE...]
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${MIRABO_BUILD_DIR:-$root/build}"
program="$build/bin/mirabo"
timeout_s=20
limit_kib=$((1024 * 1024))
packages=("$@")
[ ${#packages[@]} -eq 0 ] && packages=(libpng1.6 libjpeg-turbo giflib libwebp tiff)

if [ ! -x "$program" ]; then
  echo "No program at $program: run scripts/build.sh --target mirabo first." >&2
  exit 2
fi
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time) is needed for the peak memory." >&2; exit 2; }
SUDO=""
[ "$(id -u)" != 0 ] && SUDO="sudo"

work="$(mktemp -d "${TMPDIR:-/tmp}/mirabo-corpora.XXXXXX")"
# shellcheck source=scripts/deb-src.sh
. "$root/scripts/deb-src.sh"
cleanup() {
  rm -rf "$work"
  remove_deb_src_entry
}
trap cleanup EXIT

if ! apt-get source --print-uris "${packages[0]}" >/dev/null 2>&1; then
  add_deb_src_entry "$work" || exit 2
fi

mkdir -p "$work/sources"
for package in "${packages[@]}"; do
  mkdir -p "$work/download/$package"
  (cd "$work/download/$package" && apt-get source --download-only "$package" </dev/null >/dev/null 2>&1) || {
    echo "Could not fetch the sources of $package" >&2
    exit 2
  }
  dsc="$(ls "$work/download/$package/"*.dsc | head -n 1)"
  dpkg-source --no-check -x "$dsc" "$work/sources/$package" >/dev/null || exit 2
  rm -rf "$work/download/$package"
done

home="$work/home"
mkdir -p "$home/config/Mirabo" "$home/data" "$home/cache" "$home/runtime" "$home/tmp"
chmod 700 "$home/runtime"
printf '[Analytics_Settings]\nAllowAnalytics=false\n[General_Settings]\nCheckForUpdates=false\n' \
  >"$home/config/Mirabo/Mirabo.ini"

failures=0
files=0
printf '%-72s %-12s %6s %8s\n' "file" "ended" "secs" "peak MiB"
while IFS= read -r -d '' file; do
  files=$((files + 1))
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
  fi
  [ "$failed" = 1 ] && failures=$((failures + 1))
  printf '%-72s %-12s %6.1f %8d\n' "${file#"$work/sources/"}" "$ended" "$secs" $((peak_kib / 1024))
done < <(find "$work/sources" -type f \( -iname '*.png' -o -iname '*.jpg' -o -iname '*.jpeg' -o -iname '*.gif' \
  -o -iname '*.webp' -o -iname '*.tif' -o -iname '*.tiff' -o -iname '*.bmp' \) -print0 | sort -z)

echo
echo "$files file(s) opened, $failures failed."
[ "$failures" -eq 0 ]
