# Sourced by the scripts that go through the picture libraries' own test
# sets: which packages, how their Debian sources are fetched and unpacked,
# and which of their files are test pictures. The caller sets SUDO ("" or
# "sudo") first.

# shellcheck source=scripts/deb-src.sh
. "$(dirname "${BASH_SOURCE[0]}")/deb-src.sh"

corpora_default_packages=(libpng1.6 libjpeg-turbo giflib libwebp tiff qt6-imageformats qt6-base librsvg)

# corpora_prepare NAME [PACKAGE...]: sets `work` to a new temporary folder
# (mirabo-NAME.XXXXXX), `sources` to MIRABO_CORPORA_SOURCES or a folder in
# it and `packages` to the packages given or the default ones, removes the
# folder and the temporary deb-src entry when the script exits, and fetches
# the sources.
corpora_prepare() {
  local name="$1"
  shift
  work="$(mktemp -d "${TMPDIR:-/tmp}/mirabo-$name.XXXXXX")"
  sources="${MIRABO_CORPORA_SOURCES:-$work/sources}"
  packages=("$@")
  [ ${#packages[@]} -eq 0 ] && packages=("${corpora_default_packages[@]}")
  trap 'rm -rf "$work"; remove_deb_src_entry' EXIT
  fetch_corpora "$sources" "$work" "${packages[@]}"
}

# fetch_corpora SOURCES WORK PACKAGE...: unpacks each package's sources into
# SOURCES/PACKAGE unless it is there already. WORK is a temporary folder of
# the caller's. A package that cannot be fetched is named on stderr and left
# out; the caller sees it missing.
fetch_corpora() {
  local sources="$1" work="$2" package dsc codename
  shift 2
  mkdir -p "$sources"
  codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")"
  for package in "$@"; do
    [ -d "$sources/$package" ] && continue
    if [ -z "$deb_src_entry" ] && ! apt-get source --print-uris "$package" >/dev/null 2>&1; then
      add_deb_src_entry "$work" || return 2
    fi
    mkdir -p "$work/download/$package"
    # The security archive may list a version it does not serve the sources
    # of: the release's own version is taken then.
    (cd "$work/download/$package" && { apt-get source --download-only "$package" </dev/null >/dev/null 2>&1 ||
      { rm -f ./*; apt-get source --download-only "$package/$codename" </dev/null >/dev/null 2>&1; }; }) || {
      echo "Could not fetch the sources of $package" >&2
      rm -rf "$work/download/$package"
      continue
    }
    dsc="$(ls "$work/download/$package/"*.dsc | head -n 1)"
    dpkg-source --no-check -x "$dsc" "$work/unpacked" >/dev/null || return 2
    mv "$work/unpacked" "$sources/$package"
    rm -rf "$work/download/$package"
  done
}

# test_pictures SOURCES PACKAGE: the test pictures of a package,
# NUL-separated. Where the sources hold far more pictures than their tests
# (icons, documentation), only the test folders are taken.
test_pictures() {
  local sources="$1" package="$2" folders=("$1/$2")
  case "$package" in
    qt6-base) folders=("$sources/$package/tests/auto/gui/image") ;;
    librsvg) folders=("$sources/$package/tests") ;;
    pillow) folders=("$sources/$package/Tests/images") ;;
    gdk-pixbuf) folders=("$sources/$package/tests") ;;
  esac
  case "$package" in
    librsvg) find "${folders[@]}" -type f \( -iname '*.svg' -o -iname '*.svgz' \) -print0 | sort -z ;;
    *) find "${folders[@]}" -type f \( -iname '*.png' -o -iname '*.jpg' -o -iname '*.jpeg' -o -iname '*.gif' \
         -o -iname '*.webp' -o -iname '*.tif' -o -iname '*.tiff' -o -iname '*.bmp' -o -iname '*.svg' \
         -o -iname '*.svgz' -o -iname '*.ico' -o -iname '*.cur' -o -iname '*.icns' -o -iname '*.tga' \
         -o -iname '*.pbm' -o -iname '*.pgm' -o -iname '*.ppm' -o -iname '*.pnm' -o -iname '*.xbm' \
         -o -iname '*.xpm' -o -iname '*.wbmp' -o -iname '*.jp2' -o -iname '*.dds' -o -iname '*.pcx' \) \
         -print0 | sort -z ;;
  esac
}
