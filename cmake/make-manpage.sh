#!/usr/bin/env bash
# Writes the manual page from the program's own --help and --command-help
# texts, so that the two never disagree.
# Usage: make-manpage.sh <mirabo executable> <version> <output file>
set -euo pipefail
program="$1"
version="$2"
out="$3"

# The program reads and writes its settings and data folder when it starts:
# a throwaway home keeps the build's user out of it.
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
run() {
  env -i PATH="$PATH" HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
      XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home" QT_QPA_PLATFORM=offscreen \
      "$program" "$@" 2>/dev/null
}
help="$(run --help)"
commands="$(run --command-help)"
[ -n "$help" ] || { echo "make-manpage.sh: $program --help printed nothing" >&2; exit 1; }
[ -n "$commands" ] || { echo "make-manpage.sh: $program --command-help printed nothing" >&2; exit 1; }

# roff reads a backslash as an escape and a leading dot or quote as a request.
escape() { sed -e 's/\\/\\e/g' -e "s/^\\([.']\\)/\\\\\\&\\1/"; }

{
  echo ".TH MIRABO 1 \"\" \"Mirabo $version\" \"User Commands\""
  echo ".SH NAME"
  echo "mirabo \\- arrange reference images on one canvas"
  echo ".SH SYNOPSIS"
  echo ".B mirabo"
  echo "[\\fIoptions\\fR] [\\fIfiles\\fR ...]"
  echo ".SH DESCRIPTION"
  # The line after the usage line describes the program.
  printf '%s\n' "$help" | sed -n '2p' | escape
  echo ".SH OPTIONS"
  # An option starts a line indented by two spaces; its description follows
  # after a run of spaces and continues on deeper indented lines.
  printf '%s\n' "$help" | escape | awk '
    /^Options:/ { section = "options"; next }
    /^Arguments:/ { section = "arguments"; print ".SH ARGUMENTS"; next }
    section == "" { next }
    /^  [^ ]/ {
      line = substr($0, 3)
      split(line, parts, /   */)
      name = parts[1]
      desc = substr(line, length(name) + 1)
      sub(/^ +/, "", desc)
      gsub(/-/, "\\-", name)
      print ".TP"
      print "\\fB" name "\\fR"
      if (desc != "") print desc
      next
    }
    /^ +[^ ]/ { sub(/^ +/, ""); print; next }
  '
  echo ".SH COMMANDS"
  echo "Commands given with \\fB\\-c\\fR run in order:"
  echo ".PP"
  echo ".nf"
  # Only the help text itself: log lines before it, and a log level a line
  # may carry, are not part of it.
  printf '%s\n' "$commands" | sed -e 's/^\[Info\]: \{0,1\}//' | sed -n '/^Example command:/,$p' | escape
  echo ".fi"
  echo ".SH FILES"
  echo ".TP"
  echo ".I ~/.config/Mirabo/Mirabo.ini"
  echo "The settings."
  echo ".TP"
  echo ".I ~/.local/share/Mirabo/"
  echo "The autosaves and the temporary data of running instances."
} > "$out.tmp"
mv "$out.tmp" "$out"
