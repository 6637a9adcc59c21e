#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what the desktop reads
# from it: the menu entry, the scene file type, the icon, the AppStream
# description and the manual page. The Debian package ships exactly what this
# installs (below /usr), so the file list is checked here too.
# Usage: installcheck.sh <build folder>
set -euo pipefail
build="$1"
prefix="$(mktemp -d "${TMPDIR:-/tmp}/mirabo install XXXXXX")"
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in desktop-file-validate xmllint; do
  command -v "$tool" >/dev/null || fail "$tool is missing: run scripts/install-deps.sh"
done

cmake --install "$build" --prefix "$prefix" >/dev/null

desktop="$prefix/share/applications/mirabo.desktop"
mime="$prefix/share/mime/packages/mirabo.xml"
icon="$prefix/share/icons/hicolor/scalable/apps/mirabo.svg"
metainfo="$prefix/share/metainfo/org.brightmoss.mirabo.metainfo.xml"
manpage="$prefix/share/man/man1/mirabo.1"
for f in "$prefix/bin/mirabo" "$desktop" "$mime" "$icon" "$metainfo" "$manpage"; do
  [ -f "$f" ] || fail "$f was not installed"
done
[ -x "$prefix/bin/mirabo" ] || fail "bin/mirabo is not executable"

# The installed program runs from there, without the build tree's libraries.
if ldd "$prefix/bin/mirabo" | grep -q "not found"; then
  fail "bin/mirabo misses libraries: $(ldd "$prefix/bin/mirabo" | grep "not found")"
fi
if ldd "$prefix/bin/mirabo" | grep -qF "$build"; then
  fail "bin/mirabo loads libraries from the build tree"
fi
home="$prefix/home"
mkdir -p "$home"
version="$(HOME="$home" XDG_CONFIG_HOME="$home" XDG_DATA_HOME="$home" XDG_CACHE_HOME="$home" \
           QT_QPA_PLATFORM=offscreen "$prefix/bin/mirabo" --version 2>/dev/null)" || fail "bin/mirabo --version failed"
case "$version" in Mirabo\ *) ;; *) fail "bin/mirabo --version says: $version" ;; esac
# ImageMagick's module is opened from the installed private library folder
# the first time a picture needs it: here a BMP of one pixel.
printf 'BM\x3a\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x01\0\0\0\x01\0\0\0\x01\0\x18\0\0\0\0\0\x04\0\0\0\x13\x0b\0\0\x13\x0b\0\0\0\0\0\0\0\0\0\0\0\0\xff\0' \
  >"$home/pixel.bmp"
loaded="$(cd "$home" && HOME="$home" XDG_CONFIG_HOME="$home" XDG_DATA_HOME="$home" XDG_CACHE_HOME="$home" \
          QT_QPA_PLATFORM=offscreen LD_DEBUG=files "$prefix/bin/mirabo" -c "load;pixel.bmp" -c "save;pixel.mrb" -c exit 2>&1)" \
  || fail "bin/mirabo could not import a BMP"
grep -qF "file=$prefix/bin/../lib" <<<"$loaded" && grep -q "lib[^ ]*/mirabo/libmirabo_magick.so \[" <<<"$loaded" \
  || fail "bin/mirabo did not open the installed ImageMagick module"
[ -s "$home/pixel.mrb" ] || fail "bin/mirabo did not save the imported BMP"
rm -rf "$home"/*

desktop-file-validate "$desktop" || fail "desktop-file-validate rejects mirabo.desktop"
xmllint --noout "$mime" || fail "xmllint rejects mirabo.xml"
xmllint --noout "$icon" || fail "xmllint rejects mirabo.svg"

# The entry starts the installed program (the prefix has a space, so the
# path must be quoted) and hands it the files the desktop opens.
grep -qxF "Exec=\"$prefix/bin/mirabo\" %F" "$desktop" || fail "Exec does not start $prefix/bin/mirabo: $(grep ^Exec= "$desktop")"
grep -qx 'Icon=mirabo' "$desktop" || fail "Icon is not mirabo"
grep -qx 'MimeType=application/x-mirabo;' "$desktop" || fail "MimeType does not name the scene type"

# The desktop's own database build reads the type and maps both suffixes
# the loader opens as scenes to it.
if command -v update-mime-database >/dev/null; then
  out="$(update-mime-database "$prefix/share/mime" 2>&1)" || fail "update-mime-database rejects mirabo.xml: $out"
  for suffix in mrb mirab; do
    grep -qF "application/x-mirabo:*.$suffix" "$prefix/share/mime/globs2" || fail "*.$suffix is not mapped to application/x-mirabo"
  done
fi
# The package's file list: nothing a package would leave half-explained
# (headers, static libraries, CMake files) is installed.
libdir="$(cd "$prefix" && ls -d lib*/mirabo | head -n 1)"
[ -n "$libdir" ] || fail "the private library folder lib*/mirabo is missing"
expected="$(printf '%s\n' bin/mirabo "$libdir/libmirabo_sqliterecover.so" "$libdir/libmirabo_magick.so" \
  share/applications/mirabo.desktop share/icons/hicolor/scalable/apps/mirabo.svg \
  share/man/man1/mirabo.1 share/metainfo/org.brightmoss.mirabo.metainfo.xml \
  share/mime/packages/mirabo.xml | sort)"
actual="$(cd "$prefix" && find . -path ./home -prune -o -path ./share/mime -prune -o \( -type f -o -type l \) -print \
  | sed 's|^\./||' | sort)"
actual="$(printf '%s\n%s\n' "$actual" share/mime/packages/mirabo.xml | sort -u)"
[ "$actual" = "$expected" ] || fail "installed files differ from the package's list: $(diff <(echo "$expected") <(echo "$actual") | grep '^[<>]' | tr '\n' ' ')"

if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$metainfo" >/dev/null || fail "appstreamcli rejects $(basename "$metainfo")"
fi
xmllint --noout "$metainfo" || fail "xmllint rejects $(basename "$metainfo")"
grep -qF '<launchable type="desktop-id">mirabo.desktop</launchable>' "$metainfo" || fail "the metainfo does not launch mirabo.desktop"

# The manual page carries the program's own texts: every option of --help and
# every command of --command-help.
grep -q '^\.TH MIRABO 1 ' "$manpage" || fail "mirabo.1 has no title line"
for option in --help --version --command --command-help --restore --brute-force; do
  grep -qF "$(printf '%s' "$option" | sed 's/-/\\-/g')" "$manpage" || fail "mirabo.1 does not list $option"
done
for command in load save exportScene exportImages clearScene exit; do
  grep -qF -- "- $command " "$manpage" || fail "mirabo.1 does not list the command $command"
done
if command -v groff >/dev/null; then
  warnings="$(groff -man -z -ww "$manpage" 2>&1)" || fail "groff rejects mirabo.1"
  [ -z "$warnings" ] || fail "groff warns about mirabo.1: $warnings"
fi
echo "PASS: installed files are valid"
