#!/usr/bin/env bash
# Builds Mirabo's Debian source package and binary package with Debian's own
# tools. Installs what the build needs first, as the other scripts do.
#
# The source package's two upstream tarballs are written beside the checkout:
#   mirabo_<version>.orig.tar.xz         git archive of HEAD, without debian/
#   mirabo_<version>.orig-sqlite.tar.xz  SQLite's sources with the recover
#                                        extension, from Debian's sqlite3
#                                        source package (SOURCE names it)
# and the second one is unpacked into ./sqlite, where dpkg-source expects it.
# dpkg-buildpackage then builds everything without the network, and puts the
# .dsc, the tarballs, the .deb files, .buildinfo and .changes in the folder
# above the checkout; the .deb is also copied into ./dist. hardening-check
# checks the packaged program, lintian the source and the binary packages.
#
# Usage: build-deb.sh [--orig]
#   --orig  only write the tarballs and ./sqlite, for a build by hand
#           (dpkg-buildpackage, debuild, sbuild).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
orig_only=0
case "${1:-}" in
  "") ;;
  --orig) orig_only=1 ;;
  *) echo "Usage: $0 [--orig]" >&2; exit 2 ;;
esac
"$root/scripts/install-deps.sh"

cd "$root"
version="$(dpkg-parsechangelog -S Version)"
upstream="${version%-*}"
parent="$(dirname "$root")"
orig="$parent/mirabo_${upstream}.orig.tar.xz"
component="$parent/mirabo_${upstream}.orig-sqlite.tar.xz"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The upstream tarball is HEAD's tree: the same commit gives the same bytes.
# A tree with changes that are not committed fails in dpkg-source, which
# names them.
git archive --format=tar --prefix="mirabo-$upstream/" HEAD -- . ':(exclude)debian' | xz -6 -T1 >"$work/orig.tar.xz"
if ! cmp -s "$work/orig.tar.xz" "$orig"; then
  [ -f "$orig" ] && echo "Replacing $(basename "$orig"): HEAD is not the commit it was made from"
  mv "$work/orig.tar.xz" "$orig"
fi

# SQLite's tarball is kept once written; it is made from the checkout's
# third_party/sqlite when that names its source, else from a fresh fetch.
if [ ! -f "$component" ]; then
  mkdir -p "$work/sqlite-src"
  if [ -f third_party/sqlite/SOURCE ]; then
    cp third_party/sqlite/{sqlite3.c,sqlite3.h,sqlite3recover.c,sqlite3recover.h,dbdata.c,SOURCE} "$work/sqlite-src/"
  else
    "$root/scripts/fetch-sqlite.sh" "$work/sqlite-src"
  fi
  mkdir -p "$work/tree"
  mv "$work/sqlite-src" "$work/tree/sqlite"
  tar --sort=name --mtime="@$(dpkg-parsechangelog -S Timestamp)" --owner=0 --group=0 --numeric-owner \
      --mode=u=rwX,go=rX -C "$work/tree" -cf - sqlite | xz -6 -T1 >"$work/sqlite.tar.xz"
  mv "$work/sqlite.tar.xz" "$component"
fi
rm -rf sqlite
mkdir sqlite
tar -xJf "$component" -C sqlite --strip-components=1
echo "Wrote $orig and $component; $root/sqlite holds the second."
[ "$orig_only" = 1 ] && exit 0

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
tools=(debhelper fakeroot lintian appstream devscripts)
missing=()
for p in "${tools[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
fi
# Anything else the control file names (the build refuses to start without it).
dpkg-checkbuilddeps

arch="$(dpkg-architecture -qDEB_HOST_ARCH)"
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
# As many jobs as processors, unless DEB_BUILD_OPTIONS says how many.
jobs=(-j"$(nproc)")
case " ${DEB_BUILD_OPTIONS:-} " in *" parallel="*) jobs=() ;; esac
dpkg-buildpackage -us -uc "${jobs[@]}"
deb="$parent/mirabo_${version}_${arch}.deb"
mkdir -p dist
cp "$deb" dist/
# The packaged program: hardening-check finds every protection, and its run
# path has no empty entry (the current folder).
dpkg-deb -x "$deb" "$work/unpacked"
cmake -DPROGRAM="$work/unpacked/usr/bin/mirabo" -DHARDENED=ON -P "$root/cmake/CheckHardening.cmake"
# Nothing of the build stays in the source tree.
debian/rules clean >/dev/null
echo "Built dist/$(basename "$deb") and, in $parent, the source package mirabo_${version}.dsc"
# A first upload closes the bug that asked for the package; there is none.
lintian --pedantic --info --fail-on error,warning --suppress-tags initial-upload-closes-no-bugs \
  "$parent/mirabo_${version}_${arch}.changes"
