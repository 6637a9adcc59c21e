#!/usr/bin/env bash
# For developers, not for CI: loads every picture of the picture libraries'
# own test sets (the corpora of `scripts/hostile-inputs.sh --corpora`) into
# the built program one at a time, exports it at full size
# (`-c "exportImages;OUT;false"`) and compares the export with the picture
# as the format's own decoder gives it:
#
#   JPEG   djpeg (libjpeg-turbo)        PNG   pngtopam (libpng, through netpbm;
#                                             the transparent colour of an RGB
#                                             picture, which it leaves out,
#                                             applied here)
#   WebP   dwebp (libwebp)              TIFF  tiff2rgba (libtiff)
#   SVG    rsvg-convert (librsvg)       GIF   gif2rgb (giflib) for a still
#                                             picture without transparency,
#                                             else PIL
#   anything else: PIL, or ImageMagick where PIL cannot read it
#
# The reference is turned as the file's EXIF orientation says where the
# program applies it (JPEG, PNG; tiff2rgba turns TIFFs itself, but for the
# orientations that transpose, which it reads as their neighbours), and a PNG's
# gamma (gAMA, with sRGB's primaries or none) is applied to it, as the
# program applies it. Prints one
# row per picture: its size, orientation, the largest and the mean
# difference of any channel (alpha premultiplied, so that the colour of a
# transparent pixel counts for nothing), the verdict and, for a picture whose
# source is colour-managed otherwise (primaries or an ICC profile, which the
# program converts to sRGB and the reference tools do not), a hint. Then a
# table per package and one per kind of picture (by suffix), which counts as
# held what is identical or within rounding, and as refused what did not
# load. Verdicts:
#
#   identical        every channel equal
#   within rounding  no channel further apart than 2 (premultiplied alpha,
#                    16-bit samples and colour conversions round)
#   wrong            anything else, or another size
#   not loaded       the program refused the picture (many are broken on purpose)
#   no reference     no reference decoder read it
#
#   scripts/compare-pixels.sh [SOURCE PACKAGE...]
#
# Without packages named, the picture libraries' own (those of
# hostile-inputs.sh) and Pillow's and gdk-pixbuf's test pictures.
#
# MIRABO_CORPORA_SOURCES keeps the unpacked sources between runs, as for
# hostile-inputs.sh; MIRABO_BUILD_DIR names the build tree; MIRABO_PIXELS_JOBS
# how many pictures go at once (4), each run in a home of its own. Installs the
# reference tools with apt when they are missing (root or sudo). Ends
# non-zero when a package could not be fetched or a picture came out wrong.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${MIRABO_BUILD_DIR:-$root/build}"
program="$build/bin/mirabo"

if [ ! -x "$program" ]; then
  echo "No program at $program: run scripts/build.sh --target mirabo first." >&2
  exit 2
fi
SUDO=""
[ "$(id -u)" != 0 ] && SUDO="sudo"

# The reference decoders and what reads their output.
tools=(libjpeg-turbo-progs webp librsvg2-bin libtiff-tools giflib-tools netpbm imagemagick-6.q16
  python3-pil python3-numpy)
missing=()
for tool in "${tools[@]}"; do
  dpkg-query -W -f='${Status}' "$tool" 2>/dev/null | grep -q 'install ok installed' || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing the reference decoders: ${missing[*]}" >&2
  $SUDO apt-get update -q >/dev/null
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null \
    >/dev/null || exit 2
fi

# shellcheck source=scripts/corpora.sh
. "$root/scripts/corpora.sh"
[ $# -eq 0 ] && set -- "${corpora_default_packages[@]}" pillow gdk-pixbuf
corpora_prepare pixels "$@" || exit 2

# The pictures, one per line: package, then path.
list="$work/pictures"
: >"$list"
for package in "${packages[@]}"; do
  [ -d "$sources/$package" ] || { printf '%s\t\n' "$package" >>"$list"; continue; }
  while IFS= read -r -d '' file; do
    printf '%s\t%s\n' "$package" "$file" >>"$list"
  done < <(test_pictures "$sources" "$package")
done

# A copy of the program, which a build running meanwhile cannot replace
# half-way (its libraries are found by their absolute path).
cp "$program" "$work/mirabo" || exit 2
QT_QPA_PLATFORM=offscreen /usr/bin/python3 - "$work/mirabo" "$list" "$sources" "$work" "${MIRABO_PIXELS_JOBS:-4}" <<'PY'
import os, struct, subprocess, sys, glob, io, shutil, queue
from concurrent.futures import ThreadPoolExecutor
import numpy as np
from PIL import Image

program, listing, sources, work = sys.argv[1:5]
jobs = max(1, int(sys.argv[5]))


def new_home(folder):
    """A home and XDG folders of the program's own, so that nothing of the
    user's is read or written and runs at the same time do not meet."""
    for sub in ('config/Mirabo', 'data', 'cache', 'runtime', 'tmp'):
        os.makedirs(os.path.join(folder, sub), exist_ok=True)
    os.chmod(os.path.join(folder, 'runtime'), 0o700)
    with open(os.path.join(folder, 'config/Mirabo/Mirabo.ini'), 'w') as ini:
        ini.write('[Analytics_Settings]\nAllowAnalytics=false\n[General_Settings]\nCheckForUpdates=false\n')
    env = dict(os.environ, HOME=folder, XDG_CONFIG_HOME=folder + '/config', XDG_DATA_HOME=folder + '/data',
               XDG_CACHE_HOME=folder + '/cache', XDG_RUNTIME_DIR=folder + '/runtime', TMPDIR=folder + '/tmp')
    return env
magick = '/usr/bin/convert' if os.path.exists('/usr/bin/convert') else 'convert'


def run(args, timeout=60, env=None):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=timeout, env=env)


def rgba_of(image):
    """An 8-bit RGBA array of a PIL picture; 16-bit modes are rounded."""
    if image.mode in ('I;16', 'I;16B', 'I;16L', 'I'):
        a = np.asarray(image, dtype=np.float64)
        grey = np.clip(np.rint(a / 257.0), 0, 255).astype(np.uint8)
        return np.dstack([grey, grey, grey, np.full_like(grey, 255)])
    return np.asarray(image.convert('RGBA'), dtype=np.uint8)


def read_netpbm(data, key=None, gamma=None):
    """A PAM or PNM of any depth as 8-bit RGBA; pixels whose samples are
    `key` (a tuple of one or three raw samples) transparent; colour samples
    decoded with `gamma` and encoded with sRGB's curve, at their own depth."""
    if data.startswith(b'P7'):
        header, _, body = data.partition(b'ENDHDR\n')
        fields = dict(line.split(None, 1) for line in header.decode().splitlines()[1:] if ' ' in line)
        w, h, d, maxval = int(fields['WIDTH']), int(fields['HEIGHT']), int(fields['DEPTH']), int(fields['MAXVAL'])
    else:
        tokens, at = [], 2
        while len(tokens) < 3:
            while data[at:at + 1].isspace():
                at += 1
            if data[at:at + 1] == b'#':
                at = data.index(b'\n', at)
                continue
            end = at
            while not data[end:end + 1].isspace():
                end += 1
            tokens.append(int(data[at:end]))
            at = end
        at += 1
        w, h, maxval = tokens
        d = 3 if data[:2] == b'P6' else 1
        body = data[at:]
    dtype = '>u2' if maxval > 255 else 'u1'
    raw = np.frombuffer(body, dtype=dtype, count=w * h * d).reshape(h, w, d)
    keyed = None
    if key is not None and len(key) in (d, d - 1):
        keyed = np.all(raw[..., :len(key)] == np.array(key, dtype=raw.dtype), axis=2)
    f = raw.astype(np.float64) / maxval
    if gamma:
        colours = 1 if d <= 2 else 3
        f[..., :colours] = srgb_encoded(np.power(f[..., :colours], 1.0 / gamma))
    a = np.clip(np.rint(f * 255.0), 0, 255).astype(np.uint8)
    if d == 1:
        a = np.dstack([a[..., 0]] * 3 + [np.full((h, w), 255, np.uint8)])
    elif d == 2:
        a = np.dstack([a[..., 0]] * 3 + [a[..., 1]])
    elif d == 3:
        a = np.dstack([a, np.full((h, w), 255, np.uint8)])
    if keyed is not None:
        a = a.copy()
        a[keyed, 3] = 0
    return a


def colour_key(data):
    """The transparent colour of a grey or RGB PNG, which pngtopam leaves
    opaque in RGB; None for any other PNG."""
    chunks = png_chunks(data)
    if not chunks or chunks[0][0] != b'IHDR' or len(chunks[0][1]) < 13:
        return None
    depth, colour_type = chunks[0][1][8], chunks[0][1][9]
    for name, body in chunks:
        if name == b'IDAT':
            break
        if name == b'tRNS' and colour_type in (0, 2) and len(body) >= 2 * (1 + colour_type):
            return struct.unpack('>%dH' % (1 + colour_type), body[:2 * (1 + colour_type)])
    return None


def png_chunks(data):
    chunks, at = [], 8
    while at + 8 <= len(data):
        n = struct.unpack('>I', data[at:at + 4])[0]
        chunks.append((data[at + 4:at + 8], data[at + 8:at + 8 + n]))
        at += 12 + n
    return chunks


def gif_facts(data):
    """(images, transparent, screen size) of a GIF."""
    if len(data) < 13:
        return 0, False, (0, 0)
    w, h = struct.unpack('<HH', data[6:10])
    at = 13 + (3 * (2 << (data[10] & 7)) if data[10] & 0x80 else 0)
    images, transparent = 0, False
    try:
        while at < len(data):
            b = data[at]
            if b == 0x3B:
                break
            if b == 0x21:
                if data[at + 1] == 0xF9 and data[at + 3] & 1:
                    transparent = True
                at += 2
                while data[at]:
                    at += data[at] + 1
                at += 1
            elif b == 0x2C:
                images += 1
                packed = data[at + 9]
                at += 10 + (3 * (2 << (packed & 7)) if packed & 0x80 else 0) + 1
                while data[at]:
                    at += data[at] + 1
                at += 1
            else:
                break
    except IndexError:
        pass
    return images, transparent, (w, h)


def colour_managed(path, data):
    suffix = path.lower().rsplit('.', 1)[-1]
    if data.startswith(b'\x89PNG'):
        # A gamma alone is applied to the reference too.
        chunks = dict(png_chunks(data))
        return (b'iCCP' in chunks or not srgb_primaries(chunks)) and b'sRGB' not in chunks
    if suffix in ('jpg', 'jpeg'):
        return b'ICC_PROFILE' in data[:65536]
    if suffix in ('tif', 'tiff', 'webp'):
        try:
            return 'icc_profile' in Image.open(path).info
        except Exception:
            return False
    return False


def srgb_encoded(linear):
    return np.where(linear <= 0.0031308, 12.92 * linear, 1.055 * np.power(linear, 1 / 2.4) - 0.055)


SRGB_CHROMATICITIES = (31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000)


def srgb_primaries(chunks):
    """Whether a PNG names no primaries, or sRGB's."""
    if b'cHRM' not in chunks:
        return True
    body = chunks[b'cHRM']
    return len(body) == 32 and all(abs(v - w) <= 50 for v, w in
                                   zip(struct.unpack('>8I', body), SRGB_CHROMATICITIES))


def png_gamma(data):
    """The gamma of a PNG whose colour chunks are a gamma (and sRGB's
    primaries), which the program (like a browser) shows in sRGB: samples
    decoded with it and encoded with sRGB's curve. None for any other."""
    chunks = dict(png_chunks(data))
    if (b'gAMA' not in chunks or chunks.keys() & {b'iCCP', b'sRGB'} or len(chunks[b'gAMA']) != 4
            or not srgb_primaries(chunks)):
        return None
    gamma = struct.unpack('>I', chunks[b'gAMA'])[0] / 100000.0
    return gamma if gamma > 0 else None


def orientation_of(path):
    try:
        return int(Image.open(path).getexif().get(274, 1) or 1)
    except Exception:
        return 1


def orient(a, orientation):
    if orientation in (2, 3, 7, 8):
        a = a[:, ::-1]
    if orientation in (3, 4, 5, 8):
        a = a[::-1, :]
    if orientation >= 5:
        a = np.rot90(a, -1)
    return np.ascontiguousarray(a)


def reference(path, data, tmp):
    """(RGBA array, premultiplied?, decoder name) or (None, False, why);
    `tmp` names scratch files."""
    suffix = path.lower().rsplit('.', 1)[-1]
    if data.startswith(b'\xff\xd8'):
        out = run(['djpeg', '-pnm', path])
        if out.returncode == 0 and out.stdout:
            return read_netpbm(out.stdout), False, 'djpeg'
    elif data.startswith(b'\x89PNG'):
        out = run(['pngtopam', '-alphapam', path])
        if out.returncode == 0 and out.stdout:
            return read_netpbm(out.stdout, colour_key(data), png_gamma(data)), False, 'pngtopam'
    elif data[:4] == b'RIFF' and data[8:12] == b'WEBP':
        out = run(['dwebp', '-quiet', '-pam', path, '-o', '-'])
        if out.returncode == 0 and out.stdout:
            return read_netpbm(out.stdout), False, 'dwebp'
    elif suffix in ('svg', 'svgz'):
        out = run(['rsvg-convert', path])
        if out.returncode == 0 and out.stdout:
            return rgba_of(Image.open(io.BytesIO(out.stdout))), False, 'rsvg-convert'
        return None, False, 'rsvg-convert failed'
    elif data[:4] in (b'II*\x00', b'MM\x00*'):
        if os.path.exists(tmp + '.tif'):
            os.remove(tmp + '.tif')
        out = run(['tiff2rgba', '-c', 'none', path, tmp + '.tif'])
        if out.returncode == 0 and os.path.exists(tmp + '.tif'):
            picture = Image.open(tmp + '.tif')
            # Its alpha is associated (premultiplied), which PIL keeps as RGBa.
            if picture.mode == 'RGBa':
                return np.asarray(picture, dtype=np.uint8).copy(), True, 'tiff2rgba'
            return np.asarray(picture.convert('RGBA'), dtype=np.uint8), False, 'tiff2rgba'
    elif data[:6] in (b'GIF87a', b'GIF89a'):
        images, transparent, (w, h) = gif_facts(data)
        if images == 1 and not transparent:
            out = run(['gif2rgb', '-1', '-o', tmp + '.rgb', path])
            if out.returncode == 0 and os.path.exists(tmp + '.rgb'):
                raw = open(tmp + '.rgb', 'rb').read()
                os.remove(tmp + '.rgb')
                if len(raw) == w * h * 3:
                    a = np.frombuffer(raw, np.uint8).reshape(h, w, 3)
                    return np.dstack([a, np.full((h, w), 255, np.uint8)]), False, 'gif2rgb'
    try:
        picture = Image.open(path)
        picture.load()
        return rgba_of(picture), False, 'PIL'
    except Exception:
        pass
    out = run([magick, path + '[0]', '-depth', '8', 'pam:-'])
    if out.returncode == 0 and out.stdout:
        return read_netpbm(out.stdout), False, 'ImageMagick'
    return None, False, 'no decoder'


def premultiplied(a, already=False):
    a = a.astype(np.int32)
    if already:
        return a
    alpha = a[..., 3:4]
    colour = (a[..., :3] * alpha + 127) // 255
    return np.concatenate([colour, alpha], axis=2)


def compare(package, path, slot):
    """One picture's row and verdict, run in the folders of worker `slot`."""
    folder = os.path.join(work, 'worker%d' % slot)
    env = new_home(os.path.join(folder, 'home'))
    name = package + '/' + os.path.relpath(path, os.path.join(sources, package))
    data = open(path, 'rb').read()
    out = os.path.join(folder, 'out')
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    try:
        status = run([program, '-c', 'load;' + path, '-c', 'exportImages;' + out + ';false', '-c', 'exit'],
                     timeout=120, env=env).returncode
    except subprocess.TimeoutExpired:
        status = -1
    exported = glob.glob(os.path.join(out, '*.png'))
    size, orientation, largest, mean, hint = '-', '-', '-', '-', ''
    if status != 0 or len(exported) != 1:
        verdict = 'not loaded'
    else:
        ours = np.asarray(Image.open(exported[0]).convert('RGBA'), dtype=np.uint8)
        size = '%dx%d' % (ours.shape[1], ours.shape[0])
        turn = orientation_of(path)
        orientation = str(turn)
        try:
            ref, ready, decoder = reference(path, data, os.path.join(folder, 'ref'))
        except Exception as error:
            # A reference tool's output its reader cannot take (tiff2rgba's
            # of some damaged TIFFs).
            ref, ready, decoder = None, False, 'reference unreadable: %s' % type(error).__name__
        if ref is None:
            verdict = 'no reference'
            hint = decoder
        else:
            if decoder in ('djpeg', 'pngtopam'):
                ref = orient(ref, turn)
            elif decoder == 'tiff2rgba' and turn >= 5:
                # libtiff's RGBA reader turns the transposing orientations
                # as their neighbours without the transpose (5 as 1, 6 as 2,
                # 7 as 3, 8 as 4): undone, then turned as they say.
                ref = orient(orient(ref, turn - 4), turn)
            if colour_managed(path, data):
                hint = 'colour-managed'
            if ref.shape != ours.shape:
                verdict = 'wrong'
                hint = (hint + ' ' if hint else '') + 'reference %dx%d' % (ref.shape[1], ref.shape[0])
            else:
                diff = np.abs(premultiplied(ours) - premultiplied(ref, ready))
                largest = int(diff.max())
                mean = '%.3f' % diff.mean()
                verdict = 'identical' if largest == 0 else 'within rounding' if largest <= 2 else 'wrong'
            hint = (decoder + ' ' + hint).strip()
    row = '%-64s %-11s %3s %4s %7s  %-15s %s' % (name[-64:], size, orientation, largest, mean, verdict, hint)
    return row, verdict


counts = {}
kinds = {}
order = []
pictures = []
for line in open(listing):
    package, _, path = line.rstrip('\n').partition('\t')
    if package not in counts:
        counts[package] = {'files': 0, 'identical': 0, 'within rounding': 0, 'wrong': 0,
                           'not loaded': 0, 'no reference': 0, 'fetched': bool(path)}
        order.append(package)
    if path:
        pictures.append((package, path))

slots = queue.Queue()
for slot in range(jobs):
    slots.put(slot)


def each(picture):
    slot = slots.get()
    try:
        return compare(picture[0], picture[1], slot)
    finally:
        slots.put(slot)


with ThreadPoolExecutor(max_workers=jobs) as pool:
    for (package, path), (row, verdict) in zip(pictures, pool.map(each, pictures)):
        counts[package]['files'] += 1
        counts[package][verdict] += 1
        suffix = path.lower().rsplit('.', 1)[-1]
        kind = {'jpg': 'JPEG', 'tif': 'TIFF', 'svgz': 'SVG', 'pbm': 'PNM', 'pgm': 'PNM', 'ppm': 'PNM',
                'cur': 'ICO'}.get(suffix, suffix.upper())
        tally = kinds.setdefault(kind, {'files': 0, 'held': 0, 'wrong': 0, 'refused': 0, 'no reference': 0})
        tally['files'] += 1
        tally[{'identical': 'held', 'within rounding': 'held', 'not loaded': 'refused'}.get(verdict, verdict)] += 1
        print(row, flush=True)

print()
print('%-18s %6s %9s %9s %6s %10s %9s' % ('package', 'files', 'identical', 'rounding', 'wrong', 'not loaded',
                                           'no ref'))
failed = False
for package in order:
    c = counts[package]
    if not c['fetched']:
        print('%-18s not fetched' % package)
        failed = True
        continue
    print('%-18s %6d %9d %9d %6d %10d %9d' % (package, c['files'], c['identical'], c['within rounding'], c['wrong'],
                                               c['not loaded'], c['no reference']))
    failed = failed or c['wrong'] > 0

print()
print('%-8s %6s %6s %6s %8s %7s' % ('kind', 'files', 'held', 'wrong', 'refused', 'no ref'))
for kind in sorted(kinds):
    k = kinds[kind]
    print('%-8s %6d %6d %6d %8d %7d' % (kind, k['files'], k['held'], k['wrong'], k['refused'], k['no reference']))
sys.exit(1 if failed else 0)
PY
