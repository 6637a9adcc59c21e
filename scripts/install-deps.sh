#!/usr/bin/env bash
# Installs everything Mirabo needs to build, run and test on Debian 12, and
# prepares the private SQLite sources with the recover extension.
# Quick when everything is already present.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

packages=(
  build-essential cmake ninja-build ccache pkg-config
  qt6-base-dev qt6-base-private-dev qt6-svg-dev qt6-tools-dev qt6-tools-dev-tools
  qt6-l10n-tools libqt6sql6-sqlite libqt6svg6 qt6-qpa-plugins
  libgl-dev libegl-dev libxkbcommon-dev
  libmagick++-6.q16-dev imagemagick-6.q16
  liblz4-dev libgomp1
  libx11-dev libxi-dev libxcb1-dev libxcb-xinput-dev libx11-xcb-dev libxkbcommon-x11-dev libxtst6
  fonts-open-sans fonts-dejavu-core fonts-ipafont-gothic
  xvfb xauth openbox
  tcl dpkg-dev
  libjpeg-turbo-progs libturbojpeg0-dev libjpeg62-turbo-dev libwebp-dev libpng-dev libdeflate-dev
  libsqlite3-dev sqlite3
  strace devscripts time
  zlib1g-dev libssl-dev
  desktop-file-utils libxml2-utils shared-mime-info
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
fi

"$here/scripts/fetch-sqlite.sh"
