#!/usr/bin/env bash
# Debian's libsqlite3 has neither the recover extension nor sqlite_dbpage.
# This takes SQLite from Debian's own source package, generates the
# amalgamation and copies the files the recovery library needs into
# third_party/sqlite (ignored by git). Nothing happens when they are there.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dest="$here/third_party/sqlite"
files=(sqlite3.c sqlite3.h sqlite3recover.c sqlite3recover.h dbdata.c)

complete=1
for f in "${files[@]}"; do [ -s "$dest/$f" ] || complete=0; done
[ "$complete" = 1 ] && exit 0

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

work="$(mktemp -d)"
srclist="/etc/apt/sources.list.d/mirabo-deb-src.sources"
cleanup() {
  rm -rf "$work"
  if [ -f "$srclist" ]; then
    $SUDO rm -f "$srclist"
    $SUDO apt-get update -q >/dev/null 2>&1 || true
  fi
}
trap cleanup EXIT

# Derive a deb-src entry from the machine's own Debian sources.
tmpsrc="$work/deb-src.sources"
: > "$tmpsrc"
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
  sed -e 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources >> "$tmpsrc"
fi
if [ -f /etc/apt/sources.list ]; then
  grep -E '^deb ' /etc/apt/sources.list | sed -e 's/^deb /deb-src /' > "$work/deb-src.list" || true
fi
if [ -s "$tmpsrc" ]; then
  $SUDO cp "$tmpsrc" "$srclist"
elif [ -s "$work/deb-src.list" ]; then
  srclist="/etc/apt/sources.list.d/mirabo-deb-src.list"
  $SUDO cp "$work/deb-src.list" "$srclist"
else
  echo "No Debian sources found to derive a deb-src entry from" >&2
  exit 1
fi
$SUDO apt-get update -q >/dev/null

cd "$work"
apt-get source --download-only sqlite3 </dev/null
dsc="$(ls sqlite3_*.dsc | head -n1)"
dpkg-source --no-check -x "$dsc" src >/dev/null
cd src
mkdir -p bld && cd bld
../configure --disable-tcl >/dev/null
make sqlite3.c >/dev/null
mkdir -p "$dest"
cp sqlite3.c sqlite3.h "$dest/"
cp ../ext/recover/sqlite3recover.c ../ext/recover/sqlite3recover.h ../ext/recover/dbdata.c "$dest/"
echo "SQLite sources with the recover extension are in $dest"
