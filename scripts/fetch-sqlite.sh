#!/usr/bin/env bash
# Debian's libsqlite3 has neither the recover extension nor sqlite_dbpage.
# This takes SQLite from Debian's own source package, generates the
# amalgamation and copies the files the recovery library needs into
# third_party/sqlite (ignored by git), or into the folder given. A file
# SOURCE beside them names the Debian source package and its version.
# Nothing happens when the files are there.
# Usage: fetch-sqlite.sh [folder]
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dest="$(realpath -m "${1:-$here/third_party/sqlite}")"
files=(sqlite3.c sqlite3.h sqlite3recover.c sqlite3recover.h dbdata.c)

complete=1
for f in "${files[@]}"; do [ -s "$dest/$f" ] || complete=0; done
[ "$complete" = 1 ] && exit 0

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

work="$(mktemp -d)"
# shellcheck source=scripts/deb-src.sh
. "$here/scripts/deb-src.sh"
cleanup() {
  rm -rf "$work"
  remove_deb_src_entry
}
trap cleanup EXIT

add_deb_src_entry "$work" || exit 1

cd "$work"
apt-get source --download-only sqlite3 </dev/null
dsc="$(ls sqlite3_*.dsc | head -n1)"
version="$(sed -n 's/^Version: //p' "$dsc" | head -n1)"
dpkg-source --no-check -x "$dsc" src >/dev/null
cd src
mkdir -p bld && cd bld
../configure --disable-tcl >/dev/null
make sqlite3.c >/dev/null
mkdir -p "$dest"
cp sqlite3.c sqlite3.h "$dest/"
cp ../ext/recover/sqlite3recover.c ../ext/recover/sqlite3recover.h ../ext/recover/dbdata.c "$dest/"
cat >"$dest/SOURCE" <<END
Source: sqlite3
Version: $version
Comment: sqlite3.c and sqlite3.h are the amalgamation that "make sqlite3.c"
 generates from this Debian source package; sqlite3recover.c,
 sqlite3recover.h and dbdata.c are copied from its ext/recover folder.
END
echo "SQLite sources with the recover extension are in $dest"
