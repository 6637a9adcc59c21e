#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what the desktop reads
# from it: the menu entry, the scene file type and the icon.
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
for f in "$prefix/bin/mirabo" "$desktop" "$mime" "$icon"; do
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
echo "PASS: installed files are valid"
