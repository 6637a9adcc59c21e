#!/usr/bin/env bash
# For developers, not for CI: runs the built program against hostile
# settings files, `--settings` paths, `-S` values, pictures, pictures inside
# pictures, notes and old scene files whose headers lie, notes whose pictures
# or elements cost more than their length says, files beside a scene that are
# not the program's (lock files of other tools, pipes, links, folders,
# journals and other saves' temporary files), and local-socket
# peers, the way an attacker or a careless user would, each run under a 4 GiB
# address-space limit and a 60 s time-out. Each picture and note row has a
# bound of its own besides, on its peak memory (resident) and its processor
# time, a few hundred megabytes and seconds: a header that once cost
# gigabytes must not come back below the 4 GiB limit. (Processor time, not
# the time on the clock: on a machine busy with builds a run that takes half
# a second of processor waits ten on the clock.) Prints one row per case
# (what was tried, how the run ended, how long it took on the clock and in
# processor time, its peak memory) and ends non-zero when a run ended by a
# signal, timed out, went over its bounds, or a check failed.
#
#   scripts/hostile-inputs.sh
#   scripts/hostile-inputs.sh --corpora [SOURCE PACKAGE...]
#
# With --corpora it instead fetches the Debian sources of the picture
# libraries (by default libpng1.6, libjpeg-turbo, giflib, libwebp, tiff,
# qt6-imageformats, qt6-base's image tests and librsvg's SVG fixtures) with
# `apt-get source` into a temporary folder (or MIRABO_CORPORA_SOURCES, kept)
# and opens every picture of their test sets on its own (`load`, then
# `exit`), printing per file the exit code, the time and the peak memory, and
# a table per package; a file fails when its run ends by a signal, takes 20 s
# or more, or peaks at 1 GiB or more, and a package fails when its sources
# cannot be fetched. A failed load (exit 1) is fine: many of those pictures
# are broken on purpose. Needs root or sudo for the temporary deb-src entry,
# which it removes again.
#
# Environment: MIRABO_BUILD_DIR (the build tree, default ./build, with
# bin/mirabo built). Every run gets a home and XDG folders of its own below a
# temporary folder, so nothing of the user's is read or written. No device is
# ever named: pipes stand for them.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${MIRABO_BUILD_DIR:-$root/build}"
program="$build/bin/mirabo"
limit_kib=$((4 * 1024 * 1024))
timeout_s=60

if [ ! -x "$program" ]; then
  echo "No program at $program: run scripts/build.sh --target mirabo first." >&2
  exit 2
fi
command -v python3 >/dev/null || { echo "python3 is needed for the socket peers." >&2; exit 2; }

if [ "${1:-}" = "--corpora" ]; then
  shift
  exec "$root/scripts/hostile-corpora.sh" "$@"
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/mirabo-hostile.XXXXXX")"
instance_pid=""
# A build without the checks of `--settings` writes /Mirabo/Mirabo.ini for
# `--settings /`; what this run made there goes again.
root_folder_existed=0
[ -e /Mirabo ] && root_folder_existed=1
cleanup() {
  [ -n "$instance_pid" ] && kill "$instance_pid" 2>/dev/null
  [ "$root_folder_existed" = 0 ] && [ -d /Mirabo ] && rm -rf /Mirabo
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
printf '%-52s %-34s %6s %6s %6s\n' "case" "ended" "secs" "cpu" "MiB"
printf '%-52s %-34s %6s %6s %6s\n' "----" "-----" "----" "---" "---"

# Runs a command and writes the peak resident memory (KiB) and the processor
# time (s) of it and all it waited for to the file $1; exits as the command
# did (128 + the signal).
cat >"$work/measure.py" <<'EOF'
import resource, subprocess, sys
result = subprocess.run(sys.argv[2:])
used = resource.getrusage(resource.RUSAGE_CHILDREN)
with open(sys.argv[1], "w") as out:
    out.write("%d %.2f" % (used.ru_maxrss, used.ru_utime + used.ru_stime))
sys.exit(result.returncode if result.returncode >= 0 else 128 - result.returncode)
EOF

# Writes the database of the current-format scene file $1 to $2: the file
# without its header, the block the header displaced back in its place.
cat >"$work/scene_database.py" <<'EOF'
import struct, sys
data = open(sys.argv[1], "rb").read()
at = 0
def string():
    global at
    n = struct.unpack_from(">I", data, at)[0]; at += 4
    if n != 0xFFFFFFFF: at += n
string(); at += 4
offset = struct.unpack_from(">q", data, at)[0]; at += 8
string(); string()
at += 4 + struct.unpack_from(">I", data, at)[0]
open(sys.argv[2], "wb").write(data[offset:offset + at] + data[at:offset])
EOF

# The bounds of the next run_case alone: bounded MIB CPU_SECS.
bound_mib=""
bound_secs=""
bounded() {
  bound_mib="$1"
  bound_secs="$2"
}

# A fresh home for one case; prints its folder.
new_home() {
  local home="$work/home.$RANDOM$RANDOM"
  mkdir -p "$home/config/Mirabo" "$home/data" "$home/cache" "$home/runtime" "$home/work" "$home/tmp"
  chmod 700 "$home/runtime"
  printf '[Analytics_Settings]\nAllowAnalytics=false\n[General_Settings]\nCheckForUpdates=false\n' \
    >"$home/config/Mirabo/Mirabo.ini"
  echo "$home"
}

# Runs the program in a home under the limits: run_case NAME HOME CHECK ARGS...
# CHECK is a shell snippet run afterwards with $status, $out, $start and $end
# set; it prints nothing and returns non-zero when the case failed. The
# command in the array `wrap` (empty by default) runs the whole, e.g. in a
# pid namespace of its own.
wrap=()
run_case() {
  local name="$1" home="$2" check="$3"
  shift 3
  local start end status out peak
  rm -f "$work/peak"
  start=$(date +%s.%N)
  out="$(cd "$home/work" && exec env HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
    XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/runtime" TMPDIR="$home/tmp" QT_QPA_PLATFORM=offscreen \
    python3 "$work/measure.py" "$work/peak" \
    timeout -s KILL "$timeout_s" "${wrap[@]}" bash -c 'ulimit -v '"$limit_kib"'; exec "$@"' _ "$program" "$@" 2>&1)"
  status=$?
  end=$(date +%s.%N)
  peak=$(cat "$work/peak" 2>/dev/null)
  report "$name" "$status" "$start" "$end" "$check" "$out" $peak
}

# report NAME STATUS START END CHECK OUTPUT [PEAK_KIB CPU_SECS]
report() {
  local name="$1" status="$2" start="$3" end="$4" check="$5" out="$6" peak_kib="${7:-}" cpu="${8:-}" ended secs
  local mib=""
  secs=$(echo "$end - $start" | bc)
  [ -n "$peak_kib" ] && mib=$((peak_kib / 1024))
  if [ "$status" -eq 137 ]; then
    ended="TIMED OUT or killed"
    failures=$((failures + 1))
  elif [ "$status" -gt 128 ]; then
    ended="SIGNAL $((status - 128))"
    failures=$((failures + 1))
  else
    ended="exit $status"
    if [ -n "$check" ] && ! (eval "$check"); then
      ended="$ended, CHECK FAILED"
      failures=$((failures + 1))
      printf '%s\n' "$out" | tail -n 20 >"$work/last-failure.log"
    fi
  fi
  # A bounded row without a measurement fails: its bound was never checked.
  if [ -n "$bound_mib" ] && { [ -z "$mib" ] || [ "$mib" -gt "$bound_mib" ]; }; then
    ended="$ended, OVER $bound_mib MiB"
    failures=$((failures + 1))
  fi
  if [ -n "$bound_secs" ] && { [ -z "$cpu" ] || [ "$(echo "$cpu > $bound_secs" | bc)" = 1 ]; }; then
    ended="$ended, OVER $bound_secs s"
    failures=$((failures + 1))
  fi
  bound_mib=""
  bound_secs=""
  printf '%-52s %-34s %6.1f %6s %6s\n' "$name" "$ended" "$secs" "${cpu:--}" "${mib:--}"
}

exit_cmd=(-c exit)

# --- settings paths -----------------------------------------------------
home=$(new_home)
run_case '--settings ""' "$home" '[ "$status" = 1 ] && grep -q "is empty" <<<"$out"' --settings "" "${exit_cmd[@]}"
run_case '--settings /' "$home" '[ "$status" = 1 ] && [ ! -e /Mirabo ]' --settings / "${exit_cmd[@]}"
run_case '--settings <folder>' "$home" '[ "$status" = 1 ]' --settings "$home/work" "${exit_cmd[@]}"
run_case '--settings <missing folder>/s.ini' "$home" '[ "$status" = 1 ]' --settings "$home/none/s.ini" "${exit_cmd[@]}"
mkfifo "$home/work/pipe"
run_case '--settings <pipe>' "$home" '[ -p "'"$home"'/work/pipe" ]' --settings "$home/work/pipe" "${exit_cmd[@]}"
ln -s "$home/work/pipe" "$home/work/link.ini"
run_case '--settings <link to a pipe>' "$home" '[ -L "'"$home"'/work/link.ini" ] && [ -p "'"$home"'/work/pipe" ]' \
  --settings "$home/work/link.ini" "${exit_cmd[@]}"
run_case '--settings <name without .ini>' "$home" '[ -f "'"$home"'/work/plain" ] && [ ! -e "'"$home"'/work/plain.ini" ]' \
  --settings "$home/work/plain" -S ResizeBorder=20 "${exit_cmd[@]}"
mkdir "$home/work/dir.ini"
run_case '--settings <folder named .ini>' "$home" '[ "$status" = 1 ] && [ -d "'"$home"'/work/dir.ini" ]' \
  --settings "$home/work/dir.ini" "${exit_cmd[@]}"

# A small valid PNG at $1.
make_png() {
  python3 -c '
import struct, sys, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
raw = b"".join(b"\x00" + b"\xff\x00\x00" * 8 for _ in range(8))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 8, 8, 8, 2, 0, 0, 0)) \
    + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")
open(sys.argv[1], "wb").write(png)
  ' "$1"
}

# --- writes onto what is not a regular file -----------------------------
home=$(new_home)
mkfifo "$home/work/scene.mrb" "$home/work/export.png"
make_png "$home/work/a.png"
run_case 'save onto a pipe' "$home" '[ -p "'"$home"'/work/scene.mrb" ]' \
  -c "load;a.png" -c "save;scene.mrb" -c exit
run_case 'export onto a pipe' "$home" '[ -p "'"$home"'/work/export.png" ]' \
  -c "load;a.png" -c "exportScene;export.png;100;100;false" -c exit
ln -s "$home/work/scene.mrb" "$home/work/link.mrb"
run_case 'save onto a link to a pipe' "$home" '[ -L "'"$home"'/work/link.mrb" ] && [ -p "'"$home"'/work/scene.mrb" ]' \
  -c "load;a.png" -c "save;link.mrb" -c exit

# --- hostile settings files ---------------------------------------------
# Pictures whose headers claim what their bytes cannot hold: chunks of up to
# 2^31 - 1 bytes, PNGs of 16000 x 16000 pixels, a GIF of 16649 x 2560 and an
# SVG of 2e9 x 2e9 pixels from a few bytes. Each
# is refused after its header is read, alone and among valid pictures,
# without the memory or the time its header claims.
make_hostile_pngs() {
  python3 -c '
import os, struct, sys, zlib
def chunk(kind, data, claimed=None):
    length = len(data) if claimed is None else claimed
    return struct.pack(">I", length) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
def ihdr(w, h, depth, colour, interlaced=0):
    return chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, depth, colour, 0, 0, interlaced))
sig = b"\x89PNG\r\n\x1a\n"
few = chunk(b"IDAT", zlib.compress(b"\0" * 4, 9)) + chunk(b"IEND", b"")
pngs = {
    "text-chunk-2g": sig + ihdr(1, 1, 8, 2) + chunk(b"tEXt", b"Comment\0hostile", 0x7FFFFFFF),
    "profile-chunk-2g": sig + ihdr(1, 1, 8, 2) + chunk(b"iCCP", b"icc\0\0x", 0x7FFFFFFF),
    "rgb-16000-squared": sig + ihdr(16000, 16000, 8, 2) + few,
    "grey-16000-squared-interlaced": sig + ihdr(16000, 16000, 8, 0, 1) + few,
}
for name, png in pngs.items():
    open(os.path.join(sys.argv[1], name + ".png"), "wb").write(png)
# A GIF whose screen and frame claim 16649 x 2560 pixels from a few bytes
# of image data, and an SVG that claims 2e9 x 2e9 pixels.
side = struct.pack("<HH", 16649, 2560)
gif = b"GIF89a" + side + b"\x80\0\0\0\0\0\xff\xff\xff,\0\0\0\0" + side + b"\0\x02\x02\x44\x01\0;"
open(os.path.join(sys.argv[1], "screen-16649x2560.gif"), "wb").write(gif)
svg = b"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"2000000000\" height=\"2000000000\">" \
    b"<rect width=\"10\" height=\"10\" fill=\"red\"/></svg>"
open(os.path.join(sys.argv[1], "size-2e9-squared.svg"), "wb").write(svg)
  ' "$1"
}
home=$(new_home)
mkdir -p "$home/work/hostile" "$home/work/folder"
make_hostile_pngs "$home/work/hostile"
for name in text-chunk-2g profile-chunk-2g rgb-16000-squared grey-16000-squared-interlaced; do
  bounded 256 5
  run_case "picture: $name.png" "$home" 'grep -q "claims" <<<"$out"' -c "load;hostile/$name.png" -c exit
done
# Refused as damaged: the run ends with code 1.
for name in screen-16649x2560.gif size-2e9-squared.svg; do
  bounded 256 5
  run_case "picture: $name" "$home" '[ "$status" = 1 ]' -c "load;hostile/$name" -c exit
done
for i in $(seq 1 40); do make_png "$home/work/folder/valid$i.png"; done
cp "$home/work/hostile/"*.png "$home/work/folder/"
bounded 512 10
run_case 'picture: 40 valid and 4 lying in a folder' "$home" \
  '[ "$(grep -c "claims" <<<"$out")" -ge 4 ] && [ -f "'"$home"'/work/folder.mrb" ]' \
  -c "load;folder" -c "save;folder.mrb" -c exit

# --- pictures inside pictures, and coded data that ends early ------------
# An icon holding a PNG that claims 16000 x 16000 pixels (91 bytes), the
# same as a cursor, a TIFF whose one JPEG strip of 16 x 16 pixels stands for
# 16000 x 16000, a JPEG that claims 16000 x 16000 pixels in a few hundred
# bytes, a 60-byte BMP whose run lengths claim 5000 x 5000 and one whose
# only code ends the picture at once (refused within 100 MiB), a PNG of
# 16000 x 16000 whose 1.3 MB of image data are noise, an SVG holding the
# lying PNG; and the sound forms of the containers. Each once cost one to
# three gigabytes and seconds before it failed; each is refused (the SVG
# shown without the picture) after a walk over its headers. The JPEGs come
# from cjpeg.
make_hostile_containers() {
  local out="$1"
  python3 -c '
import sys
side = 16
with open(sys.argv[1] + "/grey.pgm", "wb") as f:
    f.write(b"P5 %d %d 255\n" % (side, side) + bytes((x + y) & 255 for y in range(side) for x in range(side)))
with open(sys.argv[1] + "/grey64x48.pgm", "wb") as f:
    f.write(b"P5 64 48 255\n" + bytes((x + y) & 255 for y in range(48) for x in range(64)))
' "$out" || return 1
  cjpeg -grayscale -quality 90 "$out/grey.pgm" >"$out/grey.jpg" || return 1
  cjpeg -grayscale -quality 90 "$out/grey64x48.pgm" >"$out/grey64x48.jpg" || return 1
  python3 -c '
import base64, os, random, struct, sys, zlib
out = sys.argv[1]
def chunk(kind, data, claimed=None):
    length = len(data) if claimed is None else claimed
    return struct.pack(">I", length) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
def png(w, h, idat, colour=2):
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, colour, 0, 0, 0)) \
        + chunk(b"IDAT", idat) + chunk(b"IEND", b"")
def icon(entry, kind=1):
    return struct.pack("<HHH", 0, kind, 1) + struct.pack("<BBBBHHII", 0, 0, 0, 0, 1, 32, len(entry), 22) + entry
def tiff(width, height, rows, strip):
    entries = [(256, 4, width), (257, 4, height), (258, 3, 8), (259, 3, 7), (262, 3, 1),
               (273, 4, 8 + 2 + 9 * 12 + 4), (277, 3, 1), (278, 4, rows), (279, 4, len(strip))]
    ifd = struct.pack("<H", len(entries))
    for tag, kind, value in entries:
        ifd += struct.pack("<HHI", tag, kind, 1) + (struct.pack("<HH", value, 0) if kind == 3 else struct.pack("<I", value))
    return b"II*\0" + struct.pack("<I", 8) + ifd + struct.pack("<I", 0) + strip
jpeg = open(out + "/grey.jpg", "rb").read()
claiming = bytearray(jpeg)
frame = claiming.find(b"\xff\xc0")
struct.pack_into(">HH", claiming, frame + 5, 16000, 16000)
lying_png = png(16000, 16000, zlib.compress(b"\0" * 4, 9))
sound_png = png(64, 48, zlib.compress((b"\0" + b"\x20\xc0\x40" * 64) * 48, 9))
random.seed(91)
files = {
    "icon-of-png-16000-squared.ico": icon(lying_png),
    "cursor-of-png-16000-squared.cur": icon(lying_png, 2),
    "tiff-of-jpeg-16-for-16000-squared.tif": tiff(16000, 16000, 16000, jpeg),
    "jpeg-claiming-16000-squared.jpg": bytes(claiming),
    "rle8-bmp-claiming-5000-squared.bmp": b"BM" + struct.pack("<IHHI", 60, 0, 0, 58)
        + struct.pack("<IiiHHIIiiII", 40, 5000, 5000, 1, 8, 1, 2, 2835, 2835, 1, 0) + b"\0\0\0\0" + b"\x05\x01",
    "rle8-bmp-ending-at-once-5000-squared.bmp": b"BM" + struct.pack("<IHHI", 60, 0, 0, 58)
        + struct.pack("<IiiHHIIiiII", 40, 5000, 5000, 1, 8, 1, 2, 2835, 2835, 1, 0) + b"\0\0\0\0" + b"\x00\x01",
    "png-16000-squared-of-noise.png": png(16000, 16000, bytes(random.getrandbits(8) for _ in range(1300000))),
    "svg-holding-png-16000-squared.svg": b"<svg xmlns=\"http://www.w3.org/2000/svg\" "
        b"xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"20\" height=\"10\"><rect width=\"20\" height=\"10\"/>"
        b"<image width=\"20\" height=\"10\" xlink:href=\"data:image/png;base64," + base64.b64encode(lying_png) + b"\"/></svg>",
    "sound-icon.ico": icon(sound_png),
    "sound-tiff.tif": tiff(64, 48, 48, open(out + "/grey64x48.jpg", "rb").read()),
}
for name, data in files.items():
    open(os.path.join(out, name), "wb").write(data)
' "$out"
}
home=$(new_home)
mkdir -p "$home/work/containers"
make_hostile_containers "$home/work/containers"
for case in "icon-of-png-16000-squared.ico:claims 16000 x 16000" "cursor-of-png-16000-squared.cur:claims 16000 x 16000" \
  "tiff-of-jpeg-16-for-16000-squared.tif:holds 16 x 16" "jpeg-claiming-16000-squared.jpg:claims 16000 x 16000" \
  "rle8-bmp-claiming-5000-squared.bmp:ends at row 0 of the 5000" \
  "png-16000-squared-of-noise.png:damaged before the end of its first row"; do
  name="${case%%:*}"
  bounded 256 5
  run_case "picture: $name" "$home" '[ "$status" = 1 ] && grep -q "'"${case#*:}"'" <<<"$out"' \
    -c "load;containers/$name" -c exit
done
# A 16 x 16 PNG costs the program about 50 MB.
bounded 100 5
run_case "picture: rle8-bmp-ending-at-once-5000-squared.bmp" "$home" \
  '[ "$status" = 1 ] && grep -q "ends at row 0 of the 5000" <<<"$out"' \
  -c "load;containers/rle8-bmp-ending-at-once-5000-squared.bmp" -c exit
bounded 256 5
run_case "picture: svg-holding-png-16000-squared.svg" "$home" \
  '[ "$status" = 0 ] && grep -q "A picture inside an SVG is left out" <<<"$out"' \
  -c "load;containers/svg-holding-png-16000-squared.svg" -c exit
for name in sound-icon.ico sound-tiff.tif; do
  bounded 256 5
  run_case "picture: $name" "$home" '[ "$status" = 0 ] && [ -s "'"$home/work/containers/$name"'" ]' \
    -c "load;containers/$name" -c exit
done

# --- notes whose pictures lie ---------------------------------------------
# A scene of one note holding a data: picture: the PNG whose text chunk
# claims 2^31 - 1 bytes (2.1 GB when its note was opened), an icon of the
# PNG that claims 16000 x 16000 pixels, an SVG holding that PNG. Each note
# opens with the picture left out and the log saying why.
make_note_scene() {
  # make_note_scene EMPTY.mrb OUT.mrb HTML
  python3 "$work/scene_database.py" "$1" "$2" || return 1
  python3 -c '
import sqlite3, sys
database = sqlite3.connect(sys.argv[2])
database.execute("INSERT INTO items(id, parent, name) VALUES(1000, -1, \"\")")
database.execute("INSERT INTO items_notes(id, text) VALUES(1000, ?)", (sys.argv[3],))
database.commit()
' "$@"
}
home=$(new_home)
run_case 'note: an empty scene to hold the notes' "$home" '[ -s "'"$home"'/work/empty.mrb" ]' -c "save;empty.mrb" -c exit
mkdir -p "$home/work/containers"
make_hostile_containers "$home/work/containers"
note_picture() {
  python3 -c '
import base64, struct, sys, zlib
def chunk(kind, data, claimed=None):
    length = len(data) if claimed is None else claimed
    return struct.pack(">I", length) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
kind = sys.argv[1]
if kind == "png":
    mime, data = "image/png", b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0)) \
        + chunk(b"tEXt", b"Comment\0hostile", 0x7FFFFFFF)
elif kind == "ico":
    mime, data = "image/x-icon", open(sys.argv[2] + "/icon-of-png-16000-squared.ico", "rb").read()
else:
    mime, data = "image/svg+xml", open(sys.argv[2] + "/svg-holding-png-16000-squared.svg", "rb").read()
print("<p>a picture <img src=\"data:%s;base64,%s\"> in a note</p>" % (mime, base64.b64encode(data).decode()))
' "$1" "$home/work/containers"
}
for kind in png ico svg; do
  make_note_scene "$home/work/empty.mrb" "$home/work/note-$kind.mrb" "$(note_picture "$kind")"
  case "$kind" in
    svg) logged="A picture inside an SVG is left out" ;;
    *) logged="A picture in the text is not shown" ;;
  esac
  bounded 256 5
  run_case "note: data: $kind that lies" "$home" '[ "$status" = 0 ] && grep -q "'"$logged"'" <<<"$out"' \
    -c "load;note-$kind.mrb" -c exit
done

# --- notes that cost more than their length says ---------------------------
# Each within the note's length bound: 90 different 1-bit PNGs of 8192 x 8192
# (11 KB each, a quarter gigabyte decoded: 5.2 GB, then a crash), 90 of 4096
# x 4096, eight notes of two such pictures each (the budget of all notes),
# 40,000 style rules over 10,000 paragraphs (minutes), one table of 100,000
# cells, 250,000 line breaks, 999 tables of 100 cells (12-17 s each). The
# export lays every note out. Pictures beyond the budget are placeholders and
# the log says so; HTML beyond what a note shows in about a second is cut.
costly_note() {
  python3 -c '
import base64, struct, sys, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
def bilevel(side, seed):
    rows = b"\0" + struct.pack(">I", seed) + b"\0" * (side // 8 - 4) + (b"\0" * (side // 8 + 1)) * (side - 1)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 1, 0, 0, 0, 0)) \
        + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")
def pictures(count, side, first=0):
    return "".join("<p><img src=\"data:image/png;base64,%s\"></p>" % base64.b64encode(bilevel(side, first + i)).decode()
                   for i in range(count))
kind, copy = sys.argv[1], int(sys.argv[2])
if kind == "pictures-8192":
    html = "<p>pictures</p>" + pictures(90, 8192)
elif kind == "pictures-4096":
    html = "<p>pictures</p>" + pictures(90, 4096)
elif kind == "two-pictures-4096":
    html = "<p>pictures %d</p>" % copy + pictures(2, 4096, 2 * copy)
elif kind == "style-rules":
    html = "<html><head><style>" + "".join(".c%d{color:#%06x}" % (i, i * 97 % 0xffffff) for i in range(40000)) \
        + "</style></head><body>" + "<p class=c7>x</p>" * 10000 + "</body></html>"
elif kind == "table-of-100000-cells":
    html = "<table>" + ("<tr>" + "<td>x</td>" * 100 + "</tr>") * 1000 + "</table>"
elif kind == "250000-line-breaks":
    html = "<p>breaks" + "<br>" * 250000 + "</p>"
else:
    html = ("<table>" + ("<tr>" + "<td>x" * 10) * 10 + "</table>") * 999
print(html)
' "$1" "${2:-0}"
}
make_notes_scene() {
  # make_notes_scene EMPTY.mrb OUT.mrb KIND COUNT
  python3 "$work/scene_database.py" "$1" "$2" || return 1
  for i in $(seq 0 $(($4 - 1))); do costly_note "$3" "$i" >"$work/note.html" || return 1
    python3 -c '
import sqlite3, sys
database = sqlite3.connect(sys.argv[1])
database.execute("INSERT INTO items(id, parent, name) VALUES(?, -1, \"\")", (1000 + int(sys.argv[3]),))
database.execute("INSERT INTO items_notes(id, text) VALUES(?, ?)", (1000 + int(sys.argv[3]), open(sys.argv[2]).read()))
database.commit()
' "$2" "$work/note.html" "$i" || return 1
  done
}
# KIND:COUNT:MIB:CPU_SECS:what the log says
for case in "pictures-8192:1:256:5:would pass the 128 MB that the pictures of one note" \
  "pictures-4096:1:384:10:would pass the 128 MB that the pictures of one note" \
  "two-pictures-4096:8:768:20:would pass the 512 MB that the pictures of all notes" \
  "style-rules:1:256:5:Style sheets of up to 40000 rules" "table-of-100000-cells:1:256:5:HTML cut after its first" \
  "250000-line-breaks:1:256:5:HTML cut after its first" "999-tables-of-100-cells:1:256:5:HTML cut after its first"; do
  IFS=: read -r kind count mib secs logged <<<"$case"
  rm -f "$home/work/costly.png"
  make_notes_scene "$home/work/empty.mrb" "$home/work/costly-$kind.mrb" "$kind" "$count"
  bounded "$mib" "$secs"
  run_case "note: $kind x $count" "$home" \
    '[ "$status" = 0 ] && [ -s "'"$home"'/work/costly.png" ] && grep -q "'"$logged"'" <<<"$out"' \
    -c "load;costly-$kind.mrb" -c "exportScene;costly.png;200;200" -c exit
done

# --- old scene files that give no image -----------------------------------
# Each announces images and gives none: opening it must fail the run (exit 1)
# with a message and leave the scene open before it (a.png) to be saved.
make_old_scene_files() {
  python3 -c '
import hashlib, os, struct, sys
def qstr(s):
    b = s.encode("utf-16-be")
    return struct.pack(">I", len(b)) + b
def doubles(*v): return b"".join(struct.pack(">d", x) for x in v)
identity = doubles(1, 0, 0, 0, 1, 0, 0, 0, 1)
state = doubles(-10, -20, 300, 200) + identity + struct.pack(">ii", 0, 0)
# 1.2 and 1.3: count, state, records of raw scanlines (64 bytes each).
def scanlines(version, count, width, height, fmt):
    b = qstr(version) + struct.pack(">i", count) + state
    for i in range(count):
        b += qstr("image%d" % i) + doubles(1.0) + identity + struct.pack(">i", 64)
        b += struct.pack(">iii", width, height, fmt) if i == 0 else struct.pack(">iii", 4, 4, 4)
        if version == "1.3":
            b += struct.pack(">I", 0)
        b += b"\x40" * 64
    return b
# 1.6 to 1.10: a header counting no items in front of one image and a record.
def uncounted(version, image):
    minor = int(version.split(".")[1])
    b = bytearray(qstr(version) + struct.pack(">hh", 0, 1))
    offset_at = len(b); b += struct.pack(">q", 0)
    if minor >= 9: b += qstr("2.0.3")
    checksum_at = len(b)
    if minor >= 10: b += qstr("X" * 32)
    hash_start = len(b)
    b += struct.pack(">i", 40) + state
    start = len(b); b += image; end = len(b)
    b += qstr("GraphicsImageItem") + qstr("") + qstr("image") + doubles(1.0) + identity + struct.pack(">i", 1) + doubles(0)
    b += qstr("/old/folder")
    index = len(b); b += struct.pack(">iqq", 1, start, end)
    b[offset_at:offset_at + 8] = struct.pack(">q", index)
    if minor >= 10:
        b[checksum_at:checksum_at + 68] = qstr(hashlib.md5(bytes(b[hash_start:])).hexdigest())
    return bytes(b)
out, png = sys.argv[1], open(sys.argv[2], "rb").read()
files = {}
for v in ("1.2", "1.3"):
    whole = scanlines(v, 2, 4, 4, 4)
    files[v + "-cut-to-10"] = whole[:len(whole) // 10]
    files[v + "-cut-to-30"] = whole[:len(whole) * 3 // 10]
    files[v + "-pixel-format-9999"] = scanlines(v, 1, 4, 4, 9999)
    files[v + "-100000-squared-in-64-bytes"] = scanlines(v, 1, 100000, 100000, 4)
for v in ("1.6", "1.7", "1.8", "1.9", "1.10"):
    files[v + "-no-items-before-an-image"] = uncounted(v, png)
for name, data in files.items():
    open(os.path.join(out, name + ".mrb"), "wb").write(data)
  ' "$1" "$2"
}
# How many items the scene file $1 (current format, with its header) holds.
scene_items() {
  local database="$work/items.db"
  python3 "$work/scene_database.py" "$1" "$database" 2>/dev/null \
    && python3 -c 'import sqlite3, sys; print(sqlite3.connect(sys.argv[1]).execute("SELECT count(*) FROM items").fetchone()[0])' \
      "$database" 2>/dev/null
  rm -f "$database"
}
home=$(new_home)
mkdir -p "$home/work/old"
make_png "$home/work/a.png"
make_old_scene_files "$home/work/old" "$home/work/a.png"
for file in "$home/work/old/"*.mrb; do
  name=$(basename "$file" .mrb)
  rm -f "$home/work/out.mrb"
  run_case "old scene: $name" "$home" \
    '[ "$status" = 1 ] && grep -q "might be corrupt" <<<"$out" && [ "$(scene_items "'"$home"'/work/out.mrb")" = 1 ]' \
    -c "load;a.png" -c "load;old/$name.mrb" -c "save;out.mrb" -c exit
done

# --- files beside a scene -----------------------------------------------
# A person's files beside a scene, and other programs' saves into the same
# folder, whatever their names: each save must end within $neighbour_bound_s
# seconds, save the scene, and leave every neighbour as it was to the byte
# (its kind, inode, size, time and content, link target or entries). The
# bound is three times what the same save takes with no neighbour, measured
# here on this machine as it is now, and two seconds more: a save that
# waits for a neighbour stands out from a busy machine.
plain_save_s() {
  local home folder start
  home=$(new_home)
  folder="$home/work/folder"
  mkdir -p "$folder"
  make_png "$home/work/a.png"
  make_png "$home/work/b.png"
  in_home() {
    (cd "$home/work" && env HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
      XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/runtime" TMPDIR="$home/tmp" QT_QPA_PLATFORM=offscreen \
      timeout -s KILL "$timeout_s" "$program" "$@" >/dev/null 2>&1)
  }
  in_home -c "load;a.png" -c "save;$folder/scene.mrb" -c exit
  start=$(date +%s.%N)
  in_home -c "load;$folder/scene.mrb" -c "load;b.png" -c "save;$folder/scene.mrb" -c exit
  echo "$(date +%s.%N) - $start" | bc
}
plain_s=$(plain_save_s)
neighbour_bound_s=$(echo "$plain_s * 3 + 2" | bc)
echo "A save with no neighbour took $plain_s s: each neighbour case is bound to $neighbour_bound_s s."
# What lies at a path, as one line.
fingerprint() {
  local path="$1"
  if [ -L "$path" ]; then
    printf 'link %s %s\n' "$(stat -c '%i %Y' "$path")" "$(readlink "$path")"
  elif [ -d "$path" ]; then
    printf 'folder %s %s\n' "$(stat -c '%i %Y' "$path")" "$(ls -A "$path" | tr '\n' /)"
  elif [ -p "$path" ]; then
    printf 'pipe %s\n' "$(stat -c '%i %Y' "$path")"
  elif [ -f "$path" ]; then
    printf 'file %s %s\n' "$(stat -c '%i %s %Y' "$path")" "$(sha256sum <"$path" | cut -d' ' -f1)"
  else
    echo missing
  fi
}
# The check of a neighbour case: ended well and in time, the scene holds
# $2 items, the neighbour $1 is as its fingerprint $3 says, and nothing but
# the files listed in $4 (besides the scene and the neighbour) lies in the
# folder.
neighbour_check() {
  printf '%s' '[ "$status" = 0 ] && [ "$(echo "$end - $start < '"$neighbour_bound_s"'" | bc)" = 1 ]'
  printf '%s' ' && [ "$(fingerprint "'"$1"'")" = "'"$3"'" ]'
  printf '%s' ' && [ "$(scene_items "'"$scene"'")" = '"$2"' ]'
  printf '%s' ' && [ "$(ls -A "'"$(dirname "$scene")"'" | sort | tr "\n" " ")" = "'"$4"'" ]'
}
# A journal that a transaction of another, smaller database left when its
# process died: SQLite plays such a journal back into any database it
# finds it beside.
make_foreign_journal() {
  python3 -c '
import os, shutil, sqlite3, sys
folder = sys.argv[1]
db = os.path.join(folder, "other.db")
c = sqlite3.connect(db, isolation_level=None)
c.execute("PRAGMA journal_mode=DELETE"); c.execute("CREATE TABLE t(x)")
c.execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20) INSERT INTO t SELECT randomblob(3000) FROM n")
c.execute("PRAGMA cache_size=1"); c.execute("BEGIN"); c.execute("UPDATE t SET x = randomblob(3000)")
shutil.copyfile(db + "-journal", sys.argv[2])
c.execute("ROLLBACK"); c.close(); os.unlink(db)
  ' "$(dirname "$1")" "$1"
}
# neighbour_case NAME SCENE-NAME NEIGHBOUR-NAME KIND [OTHERS]: saves the
# scene SCENE-NAME once, puts the neighbour beside it, then loads the scene,
# adds a picture and saves it again. KIND: old, fresh, pipe, link, folder,
# journal (a foreign journal), leftover (an hour-old temporary file),
# fresh-leftover, locked-leftover (an hour old, but a save holds it).
neighbour_case() {
  local name="$1" scene_name="$2" neighbour_name="$3" kind="$4" home folder neighbour others locker=""
  home=$(new_home)
  folder="$home/work/folder"
  mkdir -p "$folder"
  make_png "$home/work/a.png"
  make_png "$home/work/b.png"
  scene="$folder/$scene_name"
  neighbour="$folder/$neighbour_name"
  (cd "$home/work" && env HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
    XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/runtime" TMPDIR="$home/tmp" QT_QPA_PLATFORM=offscreen \
    timeout -s KILL "$timeout_s" "$program" -c "load;a.png" -c "save;$scene" -c exit >/dev/null 2>&1)
  case "$kind" in
    old | leftover | locked-leftover) printf 'a project lock\n' >"$neighbour"; touch -d '1 hour ago' "$neighbour" ;;
    fresh | fresh-leftover) printf 'a project lock\n' >"$neighbour" ;;
    pipe) mkfifo "$neighbour" ;;
    link) printf 'notes\n' >"$folder/notes.txt"; ln -s "$folder/notes.txt" "$neighbour" ;;
    folder) mkdir -p "$neighbour/inside" ;;
    journal) make_foreign_journal "$neighbour"; touch -d '1 hour ago' "$neighbour" ;;
  esac
  rm -f "$work/locker.out"
  if [ "$kind" = locked-leftover ]; then
    # Another save, in another pid namespace or on another computer, holds
    # its file's lock the way the program does: one byte far out.
    python3 -c '
import fcntl, os, sys, time
fd = os.open(sys.argv[1], os.O_RDWR)
fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB, 1, 1 << 62, os.SEEK_SET)
print("locked", flush=True)
time.sleep(600)
    ' "$neighbour" >"$work/locker.out" &
    locker=$!
    for _ in $(seq 1 100); do grep -q locked "$work/locker.out" 2>/dev/null && break; sleep 0.1; done
  fi
  # A neighbour that was never made, or a lock never taken, proves nothing.
  if [ "$(fingerprint "$neighbour")" = missing ] \
    || { [ -n "$locker" ] && ! grep -q locked "$work/locker.out" 2>/dev/null; }; then
    printf '%-52s %-26s %6s\n' "beside: $name" "NEIGHBOUR NOT MADE" "-"
    failures=$((failures + 1))
    [ -n "$locker" ] && kill "$locker" 2>/dev/null && wait "$locker" 2>/dev/null
    wrap=()
    return
  fi
  others="$( (ls -A "$folder"; [ -e "$neighbour" ] || [ -L "$neighbour" ] || echo "$neighbour_name") | sort -u | tr '\n' ' ')"
  # A scene named without ".mrb" is not opened as one: it is written over
  # from the same pictures instead, as a new save under that name would be.
  local first="$scene"
  case "$scene_name" in *.mrb) ;; *) first=a.png ;; esac
  run_case "beside: $name" "$home" "$(neighbour_check "$neighbour" 2 "$(fingerprint "$neighbour")" "$others")" \
    -c "load;$first" -c "load;b.png" -c "save;$scene" -c exit
  [ -n "$locker" ] && kill "$locker" 2>/dev/null && wait "$locker" 2>/dev/null
  wrap=()
}
neighbour_case 'yarn beside an hour-old yarn.lock' yarn yarn.lock old
neighbour_case 'yarn beside a fresh yarn.lock' yarn yarn.lock fresh
neighbour_case 'a pipe <scene>.lock' scene.mrb scene.mrb.lock pipe
neighbour_case 'a link <scene>.lock' scene.mrb scene.mrb.lock link
neighbour_case 'a folder <scene>.lock' scene.mrb scene.mrb.lock folder
neighbour_case 'all-digit random part' scene.mrb board.mrb.4242.493817.mirabo-save leftover
neighbour_case 'fresh temporary, pid not running here' scene.mrb board.mrb.1.Ab3dE9.mirabo-save fresh-leftover
neighbour_case 'old temporary, locked by its save' scene.mrb board.mrb.1.Ab3dE9.mirabo-save locked-leftover
if unshare -Urpf --mount-proc true 2>/dev/null; then
  # Every start in a pid namespace of its own gets the same pid, 1.
  wrap=(unshare -Urpf --mount-proc)
  neighbour_case 'journal under the own pid (namespace)' scene.mrb scene.mrb.1.mirabo-save-journal journal
else
  printf '%-52s %-26s %6s\n' "beside: journal under the own pid (namespace)" "SKIPPED, no unshare" "-"
fi
# Names of 200 to 255 bytes: the temporary file's name is cut to fit.
home=$(new_home)
make_png "$home/work/a.png"
for length in 200 238 243 249 255; do
  long="$(printf 'n%.0s' $(seq 1 $((length - 4)))).mrb"
  scene="$home/work/$long"
  run_case "save to a name of $length bytes" "$home" \
    '[ "$status" = 0 ] && [ "$(scene_items "'"$scene"'")" = 1 ] && [ -z "$(ls -A "'"$home"'/work" | grep mirabo-save)" ]' \
    -c "load;a.png" -c "save;$long" -c exit
done

settings_file() {
  # settings_file HOME CONTENT...: the home's default settings file.
  local home="$1"
  shift
  printf '[Analytics_Settings]\nAllowAnalytics=false\n[General_Settings]\nCheckForUpdates=false\n' \
    >"$home/config/Mirabo/Mirabo.ini"
  printf '%b' "$@" >>"$home/config/Mirabo/Mirabo.ini"
}
hostile_file() {
  local name="$1"
  shift
  local home
  home=$(new_home)
  settings_file "$home" "$@"
  run_case "file: $name" "$home" '[ "$status" = 0 ]' "${exit_cmd[@]}"
}
hostile_file 'largest window size and position' 'Size=@Size(2147483647 2147483647)\nPosition=@Point(2147483647 2147483647)\n'
hostile_file 'lowest window position' 'Position=@Point(-2147483648 -2147483648)\n'
hostile_file 'negative window size' 'Size=@Size(-100 -100)\n'
hostile_file 'numbers out of range' 'ResizeBorder=100000\nAlignment_Padding=2147483647\nRedos=-5\n'
hostile_file 'NaN and 1e308' 'MasterOpacity=nan\nTransformGizmoHandleSize=1e308\n[Appearance]\nMasterOpacity=1e308\n'
hostile_file 'wrong types' 'Redos=banana\nTransformGizmo=banana\nOpenFilesIn=99\nSize=banana\n'
hostile_file 'broken quoting' 'Redos="12\nResizeBorder="\nRecentFiles="a, "b\n'
hostile_file 'enumerations out of range' 'SceneStatusIconPlacement=99\nTitlebarVisibility=Sideways\n'

# Values the file's reader turns into zeros or nothing: each is named, and
# the file keeps its text.
home=$(new_home)
settings_file "$home" 'Size=@Size(1e9 1e9)\nPosition=@Point(a b)\nRedos=@Variant(garbage)\n'
run_case 'file: unreadable size, position and variant' "$home" \
  '[ "$status" = 0 ] && [ "$(grep -c "Invalid value for General Settings/\(Size\|Position\|Redos\)" <<<"$out")" = 3 ] \
   && grep -q "^Size=@@Size(1e9 1e9)" "'"$home"'/config/Mirabo/Mirabo.ini"' "${exit_cmd[@]}"
# A relative temporary folder would land below the working folder.
home=$(new_home)
settings_file "$home" 'TemporaryDirectory=rel/dir\n'
run_case 'file: relative TemporaryDirectory' "$home" \
  '[ "$status" = 0 ] && [ ! -e "'"$home"'/work/rel" ] && grep -q "is not an absolute path" <<<"$out"' "${exit_cmd[@]}"

home=$(new_home)
head -c 4096 /dev/urandom >"$home/config/Mirabo/Mirabo.ini"
run_case 'file: binary garbage' "$home" '[ "$status" = 0 ]' "${exit_cmd[@]}"
home=$(new_home)
python3 -c '
import sys
line = b"[General_Settings]\nRedos=" + b"9" * 1000 + b"\n"
with open(sys.argv[1], "wb") as f:
    for _ in range(100 * 1024 * 1024 // 4096):
        f.write(b"Key%d=" % _ + b"x" * 4080 + b"\n")
    f.write(line)
' "$home/config/Mirabo/Mirabo.ini"
run_case 'file: 100 MB' "$home" '[ "$status" = 0 ]' "${exit_cmd[@]}"
home=$(new_home)
rm "$home/config/Mirabo/Mirabo.ini"
mkdir "$home/config/Mirabo/Mirabo.ini"
run_case 'file: a folder' "$home" '[ -d "'"$home"'/config/Mirabo/Mirabo.ini" ] && grep -q "cannot be read" <<<"$out"' \
  "${exit_cmd[@]}"

# --- -S values ----------------------------------------------------------
home=$(new_home)
ini="$home/config/Mirabo/Mirabo.ini"
# A value refused ends the run with 1, as an unknown name does.
run_case '-S Redos=banana' "$home" \
  '[ "$status" = 1 ] && ! grep -q "^Redos" "'"$ini"'" && grep -q "Invalid value for Redos" <<<"$out"' \
  -S Redos=banana "${exit_cmd[@]}"
run_case '-S CheckForBeta=yes' "$home" '[ "$status" = 1 ] && grep -q "Invalid value for CheckForBeta" <<<"$out"' \
  -S CheckForBeta=yes "${exit_cmd[@]}"
run_case '-S LastWindowMode=9' "$home" '[ "$status" = 1 ] && grep -q "Invalid value for LastWindowMode" <<<"$out"' \
  -S LastWindowMode=9 "${exit_cmd[@]}"
run_case '-S ResizeBorder=100000' "$home" 'grep -q "^ResizeBorder=999" "'"$ini"'"' -S ResizeBorder=100000 "${exit_cmd[@]}"
run_case '-S "Alignment Padding=2147483647"' "$home" 'grep -q "^Alignment_Padding=999" "'"$ini"'"' \
  -S "Alignment Padding=2147483647" "${exit_cmd[@]}"
run_case '-S SceneStatusIconPlacement=99' "$home" '[ "$status" = 1 ] && ! grep -q "^SceneStatusIconPlacement" "'"$ini"'"' \
  -S SceneStatusIconPlacement=99 "${exit_cmd[@]}"
run_case '-S Redos=1e308' "$home" 'grep -q "^Redos=9999" "'"$ini"'"' -S Redos=1e308 "${exit_cmd[@]}"

# --- the local socket ---------------------------------------------------
# A running instance; peers of the same user flood it with gigabyte frames,
# then a normal second start must still hand its file over.
home=$(new_home)
printf '[General_Settings]\nOpenFilesIn=CurrentWindow\n' >>"$home/config/Mirabo/Mirabo.ini"
(cd "$home/work" && exec env HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
  XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/runtime" TMPDIR="$home/tmp" QT_QPA_PLATFORM=offscreen \
  bash -c 'ulimit -v '"$limit_kib"'; exec "$@"' _ "$program" >"$work/instance.log" 2>&1) &
instance_pid=$!
key=""
for _ in $(seq 1 300); do
  key=$(ls "$home/data/Mirabo" 2>/dev/null | sed -n 's/^\([0-9a-f]\{32\}\)\.lock$/\1/p' | head -n 1)
  [ -n "$key" ] && [ -S "$home/tmp/mirabo-$(id -u)/$key" ] && break
  sleep 0.1
done
# The sockets lie in a folder of the user's own in the temporary folder.
socket="$home/tmp/mirabo-$(id -u)/$key"
start=$(date +%s.%N)
mode=$(stat -c %a "$socket" 2>/dev/null)
end=$(date +%s.%N)
report "socket mode ($mode) has no group or other bits" 0 "$start" "$end" \
  '[ -n "'"$mode"'" ] && [ "'"${mode: -2}"'" = "00" ]' ""

start=$(date +%s.%N)
timeout -s KILL "$timeout_s" python3 - "$socket" <<'EOF'
import socket, struct, sys, threading
path = sys.argv[1]
def flood():
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect(path)
    s.settimeout(20)
    chunk = b"x" * (1 << 20)
    try:
        s.sendall(struct.pack(">i", 1 << 30))
        for _ in range(800):
            s.sendall(chunk)
    except OSError:
        pass
    s.close()
threads = [threading.Thread(target=flood) for _ in range(5)]
for t in threads: t.start()
for t in threads: t.join()
# Many connections that announce a frame and stop half-way.
held = []
for _ in range(64):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect(path)
    s.sendall(struct.pack(">i", 1 << 20) + b"y" * 65536)
    held.append(s)
# An endless stream without any frame length that makes sense.
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.connect(path)
s.settimeout(20)
try:
    s.sendall(struct.pack(">i", -1) + b"z" * (100 << 20))
except OSError:
    pass
EOF
status=$?
end=$(date +%s.%N)
alive=0
kill -0 "$instance_pid" 2>/dev/null && alive=1
report "socket: 5 x 1 GiB frames, 64 half frames, -1" "$status" "$start" "$end" '[ '"$alive"' = 1 ]' ""

make_png "$home/work/handed.png"
run_case "socket: second start hands its file over" "$home" 'grep -q "Passed files to already running instance" <<<"$out"' \
  "$home/work/handed.png"

start=$(date +%s.%N)
kill -TERM "$instance_pid" 2>/dev/null
for _ in $(seq 1 $((timeout_s * 10))); do
  kill -0 "$instance_pid" 2>/dev/null || break
  sleep 0.1
done
kill -KILL "$instance_pid" 2>/dev/null
wait "$instance_pid"
status=$?
instance_pid=""
end=$(date +%s.%N)
report "socket: instance ends on SIGTERM" "$status" "$start" "$end" '[ "$status" = 0 ]' ""

echo
if [ "$failures" -gt 0 ]; then
  echo "$failures case(s) failed."
  [ -f "$work/last-failure.log" ] && { echo "Output of the last failed case:"; cat "$work/last-failure.log"; }
  exit 1
fi
echo "All cases ended by themselves."
