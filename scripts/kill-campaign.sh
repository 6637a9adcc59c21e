#!/bin/bash
# Kills the built program (kill -9) at random moments of an import, a save,
# the autosave's delayed write, typing into a note and moving items; makes
# single writes fail (ENOSPC or EIO, injected with strace into one call of a
# write-family system call) during a command-line import and save; and runs
# "load, then save over the same file" on files that cannot be read. After
# each try it checks what must hold, counting items against what the run
# loaded (12 pictures, or the 1 of the small scene):
#   - every autosave left behind is, once SQLite has played back the journal
#     a write cut short left beside it (on a copy), intact and holds at most
#     the items the run loaded; typing and moving rows also find their note,
#     the typed text or the moved item in it;
#   - every autosave left behind is restored by a new run (--restore), which
#     then holds exactly the items of the played-back copy;
#   - a scene file saved to is either the old file, byte for byte, or a
#     complete new one holding every item loaded, and a run that ended with
#     0 saved it completely;
#   - a command-line run that failed exits with 1 (no crash, no hang), and a
#     run whose load failed leaves the file it could not read byte for byte
#     as it was;
#   - after the next save in the scene's folder no temporary file of a save
#     (*.mirabo-save*, or the former *.<pid>.mrb) is left there.
# A try fails when its fault was never made: an injection that hit none of
# the program's own files (the autosave, the scene, its temporary file, as
# strace -y names them; tried again with another call number up to eight
# times), a call an untroubled run never makes on them, a note that was never typed, items
# that never moved, a row whose tools are missing. Prints one table row
# per kind of try: tries, held, fell and the autosaves restored, then why
# tries fell. Its files live in a folder under TMPDIR.
# For developers, not part of CI; needs strace, sqlite3, python3 and
# ImageMagick's convert, and for the typing and moving rows Xvfb and xdotool
# (with openbox where it is installed, for the keyboard focus).
#
# Usage: scripts/kill-campaign.sh [-n COUNT] [build/bin/mirabo]
#   -n COUNT  tries per kind (default 3; the default run takes about ten
#             minutes on an idle machine)
set -u

count=3
while getopts "n:h" option; do
  case $option in
    n) count=$OPTARG ;;
    *) sed -n '2,34p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
program=$(realpath "${1:-build/bin/mirabo}")
scripts=$(dirname "$(realpath "$0")")
[ -x "$program" ] || { echo "no program at $program" >&2; exit 2; }
for tool in strace sqlite3 python3 convert timeout; do
  command -v $tool >/dev/null || { echo "$tool is needed" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/mirabo-kills-XXXXXX")
xvfb=""
wm=""
cleanup() {
  [ -n "$wm" ] && kill "$wm" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export QT_QPA_PLATFORM=offscreen
# The instances' local sockets too: a killed one leaves its socket behind.
mkdir -p "$work/t"
export TMPDIR="$work/t"
RANDOM=$$

declare -A tries held fell restored
kinds=()
notes=()
remarks=()

random_between() { # low high (seconds, decimals allowed)
  awk -v s=$RANDOM -v lo="$1" -v hi="$2" 'BEGIN { srand(s); printf "%.2f", lo + rand() * (hi - lo) }'
}

# A private settings file and data folders for one try, so that no try sees
# another's autosaves or recent files.
prepare_try() { # name
  try="$work/$1"
  mkdir -p "$try/scene" "$try/data" "$try/config"
  printf '[General_Settings]\nVersion=2.0.3\nCheckForUpdates=false\n%s[Analytics_Settings]\nAllowAnalytics=false\n' \
    "${extra_settings:-}" > "$try/settings.ini"
  restores=0
}

run_env() {
  XDG_DATA_HOME="$try/data" XDG_CONFIG_HOME="$try/config" XDG_CACHE_HOME="$try/cache" "$@"
}

# Runs the program to its end (3 minutes at most); the exit code is its own.
run_program() {
  run_env timeout -s KILL 180 "$program" --settings "$try/settings.ini" "$@" > "$try/run.log" 2>&1
}

ensure_kind() { # kind
  if [ -z "${tries[$1]+x}" ]; then
    kinds+=("$1"); tries[$1]=0; held[$1]=0; fell[$1]=0; restored[$1]=0
  fi
}

record() { # kind result reason
  local kind=$1
  ensure_kind "$kind"
  tries[$kind]=$((tries[$kind] + 1))
  restored[$kind]=$((restored[$kind] + restores))
  if [ "$2" = held ]; then
    held[$kind]=$((held[$kind] + 1))
  else
    fell[$kind]=$((fell[$kind] + 1))
    notes+=("$kind: $3")
  fi
}

# A row that could not be tried counts as fallen: its fault was never made.
unmade_row() { # kind reason
  ensure_kind "$1"
  tries[$1]=$((tries[$1] + 1))
  fell[$1]=$((fell[$1] + 1))
  notes+=("$1: never tried, $2")
}

# The first thing a log complained about.
first_complaint() { # log
  grep -E '^\[(Warning|Critical)\]' "$1" | grep -v 'local server' | head -1 | cut -c1-110
}

# Leftovers of a killed save before the next save, noted as such.
note_leftovers() { # kind
  local left
  left=$(find "$try/scene" -maxdepth 1 -name '*.mirabo-save*' -printf '%f ' | head -c 120)
  [ -z "$left" ] || remarks+=("$1: the kill left $left")
}

autosave_files() {
  find "$try/data/Mirabo" -maxdepth 1 -name '*_AutoSave.mrb' 2>/dev/null | sort
}

# An autosave as SQLite makes it: a copy of the file with its journal, which
# SQLite plays back at the first read. The original stays untouched for the
# program to find as the kill left it. Sets `answer` to what the statement
# gives on the copy.
autosave_query() { # autosave statement
  local copy="$work/played-back.mrb" result
  rm -f "$copy" "$copy-journal"
  cp "$1" "$copy"
  [ -e "$1-journal" ] && cp "$1-journal" "$copy-journal"
  result=$(sqlite3 "$copy" "PRAGMA integrity_check" 2>&1 | head -1)
  [ "$result" = ok ] || { reason="autosave $(basename "$1"): $result"; return 1; }
  answer=$(sqlite3 "$copy" "$2" 2>&1)
}

# Every autosave is intact and holds no more items than the run loaded.
autosaves_intact() { # most items
  local file
  for file in $(autosave_files); do
    autosave_query "$file" "SELECT count(*) FROM items" || return 1
    [ "$answer" -le "$1" ] 2>/dev/null || { reason="autosave $(basename "$file") holds $answer items of $1 loaded"; return 1; }
  done
  return 0
}

# How many items a current-format scene file holds; -1 when it holds no
# intact database.
scene_items() { # scene file
  if python3 "$scripts/scene-database.py" "$1" "$work/scene-items.db"; then
    sqlite3 "$work/scene-items.db" "SELECT count(*) FROM items"
  else
    echo -1
  fi
}

# Restores every autosave a kill left with a new run, stops that run with
# SIGTERM (which keeps its scene in its own autosave) and compares the items
# it kept with those of the played-back copy.
restore_autosaves() {
  local file expected before pid new got deadline
  for file in $(autosave_files); do
    autosave_query "$file" "SELECT count(*) FROM items" || return 1
    expected=$answer
    before=$(autosave_files)
    env XDG_DATA_HOME="$try/data" XDG_CONFIG_HOME="$try/config" XDG_CACHE_HOME="$try/cache" \
      "$program" --settings "$try/settings.ini" --restore "$file" > "$try/restore.log" 2>&1 &
    pid=$!
    # A restored autosave is removed once its scene is loaded.
    deadline=$((SECONDS + 120))
    while [ -e "$file" ] && kill -0 $pid 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.2; done
    if [ -e "$file" ]; then
      kill -9 $pid 2>/dev/null; wait $pid 2>/dev/null
      reason="restoring $(basename "$file") failed: $(first_complaint "$try/restore.log")"
      return 1
    fi
    kill -TERM $pid 2>/dev/null; wait $pid 2>/dev/null
    new=$(comm -13 <(echo "$before") <(autosave_files) | head -1)
    got=0
    if [ -n "$new" ]; then
      autosave_query "$new" "SELECT count(*) FROM items" || return 1
      got=$answer
      rm -f "$new" "$new-journal"
    fi
    [ "$got" = "$expected" ] || { reason="restoring $(basename "$file") brought back $got of its $expected items"; return 1; }
    restores=$((restores + 1))
  done
  return 0
}

# Opens the scene file, if any, and saves again into its folder; then no
# temporary file of a save may be left there.
next_save_clean() { # scene file (may be missing)
  local scene=$1 opened=0
  # A save's temporary file goes only once nobody has touched it for ten
  # minutes (another computer's save into a shared folder may still be
  # writing it): what the kill left is made that old, and the next save
  # must remove it.
  find "$try/scene" -maxdepth 1 -name '*.mirabo-save*' -exec touch -d '11 minutes ago' {} +
  if [ -e "$scene" ]; then
    run_program -c "load;$scene" -c "save;$try/scene/next.mrb" -c exit
    opened=$?
  else
    run_program -c "load;$work/small.mrb" -c "save;$try/scene/next.mrb" -c exit
    [ $? -eq 0 ] || { reason="the next save failed"; return 1; }
  fi
  [ $opened -eq 0 ] || { reason="$(basename "$scene") does not open (exit $opened)"; return 1; }
  local left
  left=$(find "$try/scene" -maxdepth 1 \( -name '*.mirabo-save*' -o -regex '.*\.[0-9]+\.mrb\(-journal\)?' \) \
           -printf '%f ' | head -c 200)
  [ -z "$left" ] || { reason="left after the next save: $left"; return 1; }
  return 0
}

# A scene file written by a run that loaded `loaded` items: the old file
# (given, or none) or a complete new one. A run whose load failed part-way
# holds fewer ("at most" instead of "exactly"): what it saves must still be a
# whole scene file.
scene_whole() { # scene file, old file (may be empty), exactly|at most, loaded items
  local scene=$1 old=$2 how=$3 loaded=$4
  [ -e "$scene" ] || return 0
  [ -n "$old" ] && cmp -s "$old" "$scene" && return 0
  local items
  items=$(scene_items "$scene")
  if [ "$how" = exactly ]; then
    [ "$items" = "$loaded" ] && return 0
  else
    [ "$items" -ge 0 ] && [ "$items" -le "$loaded" ] && return 0
  fi
  reason="$(basename "$scene") is neither the old file nor a complete new one ($items items, $how $loaded loaded)"
  return 1
}

# ---- fixtures -------------------------------------------------------------

echo "Preparing pictures and scenes in $work ..."
mkdir -p "$work/pictures" "$work/few"
for i in $(seq 1 12); do
  convert -size 1600x1200 xc: +noise Random -quality 95 "$work/pictures/noise$i.jpg"
done
convert -size 300x200 xc: +noise Random "$work/few/one.png"
prepare_try fixtures
run_program -c "load;$work/few" -c "save;$work/small.mrb" -c exit || { cat "$try/run.log"; exit 1; }
start=$(date +%s.%N)
run_program -c "load;$work/pictures" -c "save;$work/large.mrb" -c exit || { cat "$try/run.log"; exit 1; }
import_time=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }')
start=$(date +%s.%N)
run_program -c "load;$work/large.mrb" -c "save;$work/copy.mrb" -c exit || { cat "$try/run.log"; exit 1; }
save_time=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }')
large_items=$(scene_items "$work/large.mrb")
small_items=$(scene_items "$work/small.mrb")
[ "$large_items" = 12 ] && [ "$small_items" = 1 ] ||
  { echo "the fixtures hold $large_items and $small_items items instead of 12 and 1" >&2; exit 1; }
echo "An import and save takes ${import_time}s, opening and saving the scene ${save_time}s ($(du -h "$work/large.mrb" | cut -f1))."

# ---- kills ----------------------------------------------------------------

# Starts the program, kills it after a random delay and waits for it.
kill_run() { # low high args...
  local low=$1 high=$2; shift 2
  local delay; delay=$(random_between "$low" "$high")
  # Through env, which becomes the program: $! is then the program itself.
  env XDG_DATA_HOME="$try/data" XDG_CONFIG_HOME="$try/config" XDG_CACHE_HOME="$try/cache" \
    "$program" --settings "$try/settings.ini" "$@" > "$try/run.log" 2>&1 &
  local pid=$!
  sleep "$delay"
  kill -9 $pid 2>/dev/null
  wait $pid 2>/dev/null
}

for n in $(seq 1 "$count"); do
  kind="kill during import"
  prepare_try "import$n"; reason=""
  kill_run 0.2 "$import_time" -c "load;$work/pictures" -c "save;$try/scene/out.mrb" -c exit
  note_leftovers "$kind"
  if autosaves_intact 12 && scene_whole "$try/scene/out.mrb" "" exactly 12 && restore_autosaves \
     && next_save_clean "$try/scene/out.mrb"; then
    record "$kind" held
  else
    record "$kind" fell "$reason"
  fi

  kind="kill during save"
  prepare_try "save$n"; reason=""
  cp "$work/small.mrb" "$try/scene/scene.mrb"
  kill_run 0.2 "$save_time" -c "load;$work/large.mrb" -c "save;$try/scene/scene.mrb" -c exit
  note_leftovers "$kind"
  if scene_whole "$try/scene/scene.mrb" "$work/small.mrb" exactly 12 && autosaves_intact 12 && restore_autosaves \
     && next_save_clean "$try/scene/scene.mrb"; then
    record "$kind" held
  else
    record "$kind" fell "$reason"
  fi

  kind="kill during autosave"
  prepare_try "autosave$n"; reason=""
  # The delayed write runs two seconds after the last change of the import.
  kill_run "$(awk -v t="$import_time" 'BEGIN { print t / 2 }')" "$(awk -v t="$import_time" 'BEGIN { print t + 4 }')" \
    -c "load;$work/pictures"
  if autosaves_intact 12 && restore_autosaves; then record "$kind" held; else record "$kind" fell "$reason"; fi
done

# ---- typing and moving ----------------------------------------------------

# What the item of the small scene looks like in an autosave before anybody
# moved it.
prepare_try baseline
env XDG_DATA_HOME="$try/data" XDG_CONFIG_HOME="$try/config" XDG_CACHE_HOME="$try/cache" \
  "$program" --settings "$try/settings.ini" -c "load;$work/small.mrb" > "$try/run.log" 2>&1 &
baseline_pid=$!
baseline=""
for _ in $(seq 1 300); do
  file=$(autosave_files | head -1)
  if [ -n "$file" ]; then
    baseline=$(sqlite3 "file:$file?mode=ro" "SELECT hex(transform) FROM items" 2>/dev/null)
    [ -n "$baseline" ] && break
  fi
  sleep 0.2
done
kill -9 $baseline_pid 2>/dev/null; wait $baseline_pid 2>/dev/null

# The note a try typed is in the autosave, with what was typed once typing
# paused.
note_made() { # typed text that must be there, or empty
  local file notes=0
  for file in $(autosave_files); do
    autosave_query "$file" "SELECT count(*) FROM items_notes" || return 1
    notes=$((notes + answer))
    if [ -n "$1" ]; then
      autosave_query "$file" "SELECT count(*) FROM items_notes WHERE text LIKE '%$1%'" || return 1
      [ "$answer" -gt 0 ] || { reason="the typed text is not in the autosave"; return 1; }
    fi
  done
  [ $notes -gt 0 ] || { reason="the note was never made"; return 1; }
}

item_moved() {
  local file
  [ -n "$baseline" ] || { reason="no unmoved item to compare with"; return 1; }
  for file in $(autosave_files); do
    autosave_query "$file" "SELECT hex(transform) FROM items" || return 1
    [ -n "$answer" ] && [ "$answer" != "$baseline" ] && return 0
  done
  reason="the item never moved"
  return 1
}

# Typing and moving need a real window and input from outside.
if command -v xdotool >/dev/null && command -v Xvfb >/dev/null; then
  # MIRABO_DISPLAY picks the display where others share the machine.
  display="${MIRABO_DISPLAY:-:$((50 + RANDOM % 50))}"
  Xvfb "$display" -screen 0 1600x1000x24 >/dev/null 2>&1 &
  xvfb=$!
  sleep 2
  export DISPLAY=$display
  # Keyboard focus follows the active window only under a window manager.
  if command -v openbox >/dev/null; then openbox >/dev/null 2>&1 & wm=$!; sleep 1; fi
  gui_run() { # low high mode
    local low=$1 high=$2 mode=$3
    env QT_QPA_PLATFORM=xcb XDG_DATA_HOME="$try/data" XDG_CONFIG_HOME="$try/config" XDG_CACHE_HOME="$try/cache" \
      "$program" --settings "$try/settings.ini" "$work/small.mrb" > "$try/run.log" 2>&1 &
    local pid=$! window=""
    for _ in $(seq 1 60); do
      window=$(xdotool search --onlyvisible --pid $pid 2>/dev/null | head -1)
      [ -n "$window" ] && break
      sleep 0.5
    done
    # Input only once the scene is open: the canvas takes none while the
    # scene loads. Its item is in the autosave once it is loaded.
    local file=""
    for _ in $(seq 1 300); do
      file=$(autosave_files | head -1)
      [ -n "$file" ] && [ "$(sqlite3 "file:$file?mode=ro" "SELECT count(*) FROM items" 2>/dev/null)" = 1 ] && break
      file=""
      sleep 0.2
    done
    [ -n "$file" ] || window=""
    if [ -n "$window" ]; then
      sleep 1
      xdotool windowactivate --sync "$window" 2>/dev/null
      local width height
      eval "$(xdotool getwindowgeometry --shell "$window" 2>/dev/null | grep -E '^(WIDTH|HEIGHT)=')"
      width=${WIDTH:-800}; height=${HEIGHT:-600}
      local deadline; deadline=$(random_between "$low" "$high")
      if [ "$mode" = type ] || [ "$mode" = typed ]; then
        # "Note" (Ctrl+N) adds a note at the pointer and starts its editing.
        xdotool mousemove --window "$window" $((width / 3)) $((height / 3))
        xdotool key ctrl+n
        ( while true; do xdotool type --delay 40 "the quick brown fox jumps over the lazy dog "; done ) 2>/dev/null &
      else
        # Everything selected and fitted into the view: the middle of the
        # window is on the item, and each drag moves it further.
        xdotool key ctrl+a
        xdotool key space
        sleep 1
        ( while true; do
            xdotool mousemove --window "$window" $((width / 2)) $((height / 2)) mousedown 1 \
              mousemove_relative --sync 30 15 mousemove_relative --sync 30 15 mouseup 1
          done ) 2>/dev/null &
      fi
      local input=$!
      sleep "$deadline"
      if [ "$mode" = typed ]; then
        # Typing stops and the note stays in editing; past the delayed
        # write of the autosave, what was typed must be in it.
        kill $input 2>/dev/null; wait $input 2>/dev/null
        sleep 4
      fi
      kill -9 $pid 2>/dev/null
      kill $input 2>/dev/null; wait $input 2>/dev/null
    else
      kill -9 $pid 2>/dev/null
    fi
    wait $pid 2>/dev/null
  }
  for n in $(seq 1 "$count"); do
    # Late enough for the note or the move to have reached the autosave:
    # the delayed write comes at most 4 s after the first change.
    kind="kill while typing into a note"
    prepare_try "typing$n"; reason=""
    gui_run 7 12 type
    if autosaves_intact 2 && note_made "" && restore_autosaves; then record "$kind" held; else record "$kind" fell "$reason"; fi
    kind="kill 4 s after typing paused, note still edited"
    prepare_try "typed$n"; reason=""
    gui_run 1 4 typed
    if autosaves_intact 2 && note_made quick && restore_autosaves; then record "$kind" held; else record "$kind" fell "$reason"; fi
    kind="kill while moving items"
    prepare_try "moving$n"; reason=""
    gui_run 7 12 move
    if autosaves_intact 1 && item_moved && restore_autosaves; then record "$kind" held; else record "$kind" fell "$reason"; fi
  done
  [ -n "$wm" ] && kill $wm 2>/dev/null
  kill $xvfb 2>/dev/null
  wm=""; xvfb=""
else
  unmade_row "kill while typing into a note" "needs Xvfb and xdotool"
  unmade_row "kill 4 s after typing paused, note still edited" "needs Xvfb and xdotool"
  unmade_row "kill while moving items" "needs Xvfb and xdotool"
fi

# ---- failing writes -------------------------------------------------------

calls="pwrite64 write fsync fdatasync rename renameat renameat2 openat"
# Which calls of an untroubled run reach the program's own files (the
# autosave and its journal, the scene and its temporary file; strace -y
# names the file of each descriptor): per call, the numbers of those calls
# in the thread that makes most of them, as the injection's call number
# counts per thread. A failing event-loop wake-up or library load tests
# nothing of what the rows are about.
calibrate() { # name args...
  local name=$1; shift
  prepare_try "calibrate-$name"
  run_env strace -f -qq -y -o "$try/trace" -e trace="${calls// /,}" \
    timeout -s KILL 180 "$program" --settings "$try/settings.ini" "$@" > /dev/null 2>&1
  for call in $calls; do
    awk -v call="$call" -v scene="$work/calibrate.mrb" -v data="$try/data/" '
      $2 ~ "^" call "\\(" {
        n[$1]++
        if (index($0, scene) || index($0, data)) { hits[$1] = hits[$1] " " n[$1]; own[$1]++ }
      }
      END {
        best = ""
        for (p in own) if (best == "" || own[p] > own[best]) best = p
        print call, (best == "" ? 0 : own[best]), (best == "" ? "" : substr(hits[best], 2))
      }' "$try/trace"
  done > "$work/calls-$name"
}
calibrate import -c "load;$work/pictures" -c "save;$work/calibrate.mrb" -c exit
rm -f "$work/calibrate.mrb"
calibrate save -c "load;$work/large.mrb" -c "save;$work/calibrate.mrb" -c exit

# A rename is made by whichever of its three calls the C library uses: the
# row injects into the one the untroubled run made most on its own files.
call_count() { # scenario call
  awk -v c="$2" '$1 == c { print $2 }' "$work/calls-$1"
}
# One of the call numbers that reached the program's own files, at random.
own_call_number() { # scenario call
  awk -v c="$2" -v s=$RANDOM '$1 == c && NF > 2 { srand(s); print $(3 + int(rand() * (NF - 2))) }' "$work/calls-$1"
}
# Attempts per try to have the injection hit one of the program's own files.
own_attempts=8
errors=(ENOSPC EIO)
for scenario in import save; do
  for call in pwrite64 write fsync fdatasync rename openat; do
    most=$(call_count $scenario "$call")
    kind="$call fails during $scenario"
    if [ "$call" = rename ]; then
      for variant in renameat renameat2; do
        variant_most=$(call_count $scenario $variant)
        if [ "${variant_most:-0}" -gt "${most:-0}" ]; then most=$variant_most; call=$variant; fi
      done
    fi
    if [ "${most:-0}" -eq 0 ]; then
      unmade_row "$kind" "no $call call on the program's own files in an untroubled run"
      continue
    fi
    for n in $(seq 1 "$count"); do
      error=${errors[$((n % 2))]}
      # A run's threads do not make their calls in the same order each
      # time: a try whose injection missed the program's files is made
      # again with another call number, and counts only once it hit one.
      hit=0
      for attempt in $(seq 1 $own_attempts); do
        when=$(own_call_number $scenario "$call")
        prepare_try "$scenario-$call-$n"; reason=""
        rm -rf "$try/scene" "$try/data" && mkdir -p "$try/scene" "$try/data"
        target="$try/scene/scene.mrb"
        if [ $scenario = import ]; then
          arguments=(-c "load;$work/pictures" -c "save;$target" -c exit)
          old=""
        else
          cp "$work/small.mrb" "$target"
          arguments=(-c "load;$work/large.mrb" -c "save;$target" -c exit)
          old="$work/small.mrb"
        fi
        run_env timeout -s KILL 180 strace -f -qq -y -o "$try/strace" -e trace="$call" \
          -e inject="$call:error=$error:when=$when" \
          "$program" --settings "$try/settings.ini" "${arguments[@]}" > "$try/run.log" 2>&1
        code=$?
        if grep '(INJECTED)' "$try/strace" | grep -qF -e "$try/scene/" -e "$try/data/"; then
          hit=1
          break
        fi
      done
      # Kept apart: the checks below run the program again.
      cp "$try/run.log" "$try/main.log"
      changed=1
      if [ ! -e "$target" ] || { [ -n "$old" ] && cmp -s "$old" "$target"; }; then changed=0; fi
      why="$error at call $when"
      # The failed write may have cut the load short: some pictures or the
      # scene could not be put into the autosave, and the run said so.
      loaded="exactly"
      grep -q "invoking method 'load'" "$try/run.log" && loaded="at most"
      if [ $hit -eq 0 ]; then
        record "$kind" fell "$why: in $own_attempts attempts the injection hit none of the program's files ($(grep -m1 '(INJECTED)' "$try/strace" | cut -c1-80))"
      elif [ $code -ne 0 ] && [ $code -ne 1 ]; then
        record "$kind" fell "$why: exit $code ($(grep -m1 -iE 'error|fail|assert' "$try/main.log" | cut -c1-90))"
      elif [ $code -eq 0 ] && [ $changed -eq 0 ]; then
        record "$kind" fell "$why: exit 0 but the scene file was not written"
      elif ! scene_whole "$target" "$old" "$loaded" 12; then
        record "$kind" fell "$why: exit $code and $reason"
      elif [ $code -eq 1 ] && [ $changed -eq 1 ] && grep -q "invoking method 'save'" "$try/main.log"; then
        record "$kind" fell "$why: the save reported a failure though the new scene file is in place"
      elif ! autosaves_intact 12 || ! restore_autosaves || ! next_save_clean "$target"; then
        record "$kind" fell "$why: $reason"
      else
        record "$kind" held
        if [ $code -eq 1 ] && [ $changed -eq 1 ] && [ "$loaded" = exactly ]; then
          remarks+=("$kind: $why: exit 1 with the new scene file in place after: $(first_complaint "$try/main.log")")
        fi
      fi
    done
  done
done

# ---- a load that fails, then a save over the same file ----------------------

# A script that brings old scenes up to date loads each file and saves it
# again; a file it cannot read must stay as it was.
load_then_save() { # kind, then how the file fails to read: cut, or a system call to fail
  local kind=$1 how=$2 file
  prepare_try "unread-$how-$n"; reason=""
  file="$try/scene/scene.mrb"
  cp "$work/large.mrb" "$file"
  if [ "$how" = cut ]; then
    head -c $(( $(stat -c %s "$work/large.mrb") * 7 / 10 )) "$work/large.mrb" > "$file"
  fi
  cp "$file" "$try/before.mrb"
  local tracer=()
  if [ "$how" != cut ]; then
    # Only the calls on the scene file itself.
    tracer=(strace -f -qq -o "$try/strace" -P "$file" -e trace="$how" -e inject="$how:error=EIO:when=1")
  fi
  run_env timeout -s KILL 180 "${tracer[@]}" "$program" --settings "$try/settings.ini" \
    -c "load;$file" -c "save;$file" -c exit > "$try/run.log" 2>&1
  local code=$?
  if [ "$how" != cut ] && ! grep -q '(INJECTED)' "$try/strace"; then
    record "$kind" fell "the injection hit no call"
  elif [ $code -ne 1 ]; then
    record "$kind" fell "exit $code"
  elif ! cmp -s "$try/before.mrb" "$file"; then
    record "$kind" fell "the file it could not read was written over ($(scene_items "$file") items now)"
  elif ! grep -q -e "could not be read, so it was not overwritten" \
         -e "was not overwritten because an earlier command failed" "$try/run.log"; then
    record "$kind" fell "the save failed without saying why: $(first_complaint "$try/run.log")"
  else
    record "$kind" held
  fi
}
for n in $(seq 1 "$count"); do
  load_then_save "scene cut to 70 %, load then save" cut
  load_then_save "EIO opening, load then save" openat
  load_then_save "EIO reading, load then save" read
done

# ---- report ---------------------------------------------------------------

printf '\n| %-48s | %5s | %5s | %5s | %8s |\n' kind tries held fell restored
printf '|%s|%s|%s|%s|%s|\n' "--------------------------------------------------" "-------" "-------" "-------" \
  "----------"
for kind in "${kinds[@]}"; do
  printf '| %-48s | %5d | %5d | %5d | %8d |\n' "$kind" "${tries[$kind]}" "${held[$kind]}" "${fell[$kind]}" \
    "${restored[$kind]}"
done
if [ ${#notes[@]} -gt 0 ]; then
  echo
  printf '%s\n' "${notes[@]}"
fi
if [ ${#remarks[@]} -gt 0 ]; then
  echo
  echo "Held, but worth knowing:"
  printf '%s\n' "${remarks[@]}"
fi
total_fell=0
for kind in "${kinds[@]}"; do total_fell=$((total_fell + fell[$kind])); done
[ $total_fell -eq 0 ]
