# Sourced by the scripts that fetch Debian source packages: a deb-src entry
# derived from the machine's own Debian sources, added for as long as the
# script runs. The caller sets SUDO ("" or "sudo") and calls
# remove_deb_src_entry when it ends.

deb_src_entry=""

# add_deb_src_entry WORK: WORK is a temporary folder of the caller's. Fails
# with a message when there are no Debian sources to derive the entry from.
add_deb_src_entry() {
  local work="$1"
  : >"$work/deb-src.sources"
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed -e 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources >>"$work/deb-src.sources"
  fi
  if [ -f /etc/apt/sources.list ]; then
    grep -E '^deb ' /etc/apt/sources.list | sed -e 's/^deb /deb-src /' >"$work/deb-src.list" || true
  fi
  if [ -s "$work/deb-src.sources" ]; then
    deb_src_entry="/etc/apt/sources.list.d/mirabo-deb-src.sources"
    $SUDO cp "$work/deb-src.sources" "$deb_src_entry"
  elif [ -s "$work/deb-src.list" ]; then
    deb_src_entry="/etc/apt/sources.list.d/mirabo-deb-src.list"
    $SUDO cp "$work/deb-src.list" "$deb_src_entry"
  else
    echo "No Debian sources found to derive a deb-src entry from" >&2
    return 1
  fi
  $SUDO apt-get update -q >/dev/null
}

remove_deb_src_entry() {
  if [ -n "$deb_src_entry" ] && [ -f "$deb_src_entry" ]; then
    $SUDO rm -f "$deb_src_entry"
    $SUDO apt-get update -q >/dev/null 2>&1 || true
  fi
}
