#!/usr/bin/env bash
# Builds the Debian package with Debian's own tools: mirabo_<version>_<arch>.deb
# lands in the project's parent folder, as dpkg-buildpackage puts it, and is
# copied into ./dist. Installs what the build needs first, as the other
# scripts do; lintian then checks the package.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
tools=(debhelper fakeroot lintian appstream)
missing=()
for p in "${tools[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
fi

cd "$root"
# Anything else the control file names (the build refuses to start without it).
dpkg-checkbuilddeps

version="$(dpkg-parsechangelog -S Version)"
arch="$(dpkg-architecture -qDEB_HOST_ARCH)"
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
dpkg-buildpackage -b -us -uc -j"$(nproc)"
deb="../mirabo_${version}_${arch}.deb"
mkdir -p dist
cp "$deb" dist/
# Nothing of the build stays in the source tree.
debian/rules clean >/dev/null
echo "Built dist/$(basename "$deb")"
lintian --fail-on error --info "dist/$(basename "$deb")"
