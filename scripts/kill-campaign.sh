#!/bin/bash
# Kills the built program (kill -9) at random moments of an import, a save,
# the autosave's delayed write, typing into a note and moving items, and
# makes single writes fail (ENOSPC or EIO, injected with strace into one call
# of a write-family system call) during a command-line import and save. After
# each try it checks what must hold:
#   - every autosave left behind passes PRAGMA integrity_check, and holds
#     what was typed into a note still being edited once typing paused;
#   - a scene file saved to is either the old file or the complete new one
#     (it opens), and a run that ended with 0 saved it completely;
#   - a command-line run that failed exits with 1 (no crash, no hang);
#   - after the next save in the scene's folder no temporary file of a save
#     (*.mirabo-save*, or the former *.<pid>.mrb) is left there.
# Prints one table row per kind of try: tries, held, fell, then why tries fell.
# For developers, not part of CI; needs strace, sqlite3 and ImageMagick's
# convert, and for the typing and moving rows Xvfb and xdotool (with openbox
# where it is installed, for the keyboard focus).
#
# Usage: scripts/kill-campaign.sh [-n COUNT] [build/bin/mirabo]
#   -n COUNT  tries per kind (default 3; the default run takes about five
#             minutes on an idle machine)
set -u

count=3
while getopts "n:h" option; do
  case $option in
    n) count=$OPTARG ;;
    *) sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
program=$(realpath "${1:-build/bin/mirabo}")
[ -x "$program" ] || { echo "no program at $program" >&2; exit 2; }
for tool in strace sqlite3 convert timeout; do
  command -v $tool >/dev/null || { echo "$tool is needed" >&2; exit 2; }
done

work=$(mktemp -d /tmp/mirabo-kills-XXXXXX)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen
RANDOM=$$

declare -A tries held fell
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
}

run_env() {
  XDG_DATA_HOME="$try/data" XDG_CONFIG_HOME="$try/config" XDG_CACHE_HOME="$try/cache" "$@"
}

# Runs the program to its end (3 minutes at most); the exit code is its own.
run_program() {
  run_env timeout -s KILL 180 "$program" --settings "$try/settings.ini" "$@" > "$try/run.log" 2>&1
}

record() { # kind result reason
  local kind=$1
  if [ -z "${tries[$kind]+x}" ]; then
    kinds+=("$kind"); tries[$kind]=0; held[$kind]=0; fell[$kind]=0
  fi
  tries[$kind]=$((tries[$kind] + 1))
  if [ "$2" = held ]; then
    held[$kind]=$((held[$kind] + 1))
  else
    fell[$kind]=$((fell[$kind] + 1))
    notes+=("$kind: $3")
  fi
}

skip_row() { # kind reason
  kinds+=("$1"); tries[$1]=0; held[$1]=0; fell[$1]=0
  notes+=("$1: skipped, $2")
}

# The first thing the last run complained about.
first_complaint() {
  grep -E '^\[(Warning|Critical)\]' "$try/main.log" | grep -v 'local server' | head -1 | cut -c1-110
}

# Leftovers of a killed save before the next save, noted as such.
note_leftovers() { # kind
  local left
  left=$(find "$try/scene" -maxdepth 1 -name '*.mirabo-save*' -printf '%f ' | head -c 120)
  [ -z "$left" ] || remarks+=("$1: the kill left $left")
}

autosaves_intact() {
  local file result
  for file in "$try"/data/Mirabo/*_AutoSave.mrb; do
    [ -e "$file" ] || continue
    result=$(sqlite3 "$file" "PRAGMA integrity_check" 2>&1 | head -1)
    [ "$result" = ok ] || { reason="autosave $(basename "$file"): $result"; return 1; }
  done
  return 0
}

# The text typed into a note that is still being edited is in the autosave.
typed_text_kept() {
  local file found=0
  for file in "$try"/data/Mirabo/*_AutoSave.mrb; do
    [ -e "$file" ] || continue
    [ "$(sqlite3 "$file" "SELECT count(*) FROM items_notes WHERE text LIKE '%quick%'" 2>/dev/null)" -gt 0 ] 2>/dev/null \
      && found=1
  done
  [ $found = 1 ] || { reason="the typed text is not in the autosave"; return 1; }
}

# Opens the scene file, if any, and saves again into its folder; then no
# temporary file of a save may be left there.
next_save_clean() { # scene file (may be missing)
  local scene=$1 opened=0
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

# ---- fixtures -------------------------------------------------------------

echo "Preparing pictures and scenes in $work ..."
mkdir -p "$work/pictures" "$work/few"
for i in $(seq 1 12); do
  convert -size 1600x1200 xc: +noise Random -quality 95 "$work/pictures/noise$i.jpg"
done
convert -size 300x200 xc: +noise Random "$work/few/one.png"
try="$work/fixtures"; mkdir -p "$try/data" "$try/config"; prepare_try fixtures
run_program -c "load;$work/few" -c "save;$work/small.mrb" -c exit || { cat "$try/run.log"; exit 1; }
start=$(date +%s.%N)
run_program -c "load;$work/pictures" -c "save;$work/large.mrb" -c exit || { cat "$try/run.log"; exit 1; }
import_time=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }')
start=$(date +%s.%N)
run_program -c "load;$work/large.mrb" -c "save;$work/copy.mrb" -c exit || { cat "$try/run.log"; exit 1; }
save_time=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }')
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
  if autosaves_intact && next_save_clean "$try/scene/out.mrb"; then record "$kind" held; else record "$kind" fell "$reason"; fi

  kind="kill during save"
  prepare_try "save$n"; reason=""
  cp "$work/small.mrb" "$try/scene/scene.mrb"
  kill_run 0.2 "$save_time" -c "load;$work/large.mrb" -c "save;$try/scene/scene.mrb" -c exit
  note_leftovers "$kind"
  if ! cmp -s "$work/small.mrb" "$try/scene/scene.mrb" && ! run_program -c "load;$try/scene/scene.mrb" -c exit; then
    record "$kind" fell "the scene file is neither the old one nor a complete new one"
  elif autosaves_intact && next_save_clean "$try/scene/scene.mrb"; then record "$kind" held; else record "$kind" fell "$reason"; fi

  kind="kill during autosave"
  prepare_try "autosave$n"; reason=""
  # The delayed write runs two seconds after the last change of the import.
  kill_run "$(awk -v t="$import_time" 'BEGIN { print t / 2 }')" "$(awk -v t="$import_time" 'BEGIN { print t + 4 }')" \
    -c "load;$work/pictures"
  if autosaves_intact; then record "$kind" held; else record "$kind" fell "$reason"; fi
done

# Typing and moving need a real window and input from outside.
if command -v xdotool >/dev/null && command -v Xvfb >/dev/null; then
  display=":$((50 + RANDOM % 50))"
  Xvfb "$display" -screen 0 1600x1000x24 >/dev/null 2>&1 &
  xvfb=$!
  sleep 2
  export DISPLAY=$display
  # Keyboard focus follows the active window only under a window manager.
  wm=""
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
    if [ -n "$window" ]; then
      xdotool windowactivate --sync "$window" 2>/dev/null
      local deadline; deadline=$(random_between "$low" "$high")
      if [ "$mode" = type ] || [ "$mode" = typed ]; then
        # "Note" (Ctrl+N) adds a note at the pointer and starts its editing.
        xdotool mousemove --window "$window" 400 300
        xdotool key ctrl+n
        ( while true; do xdotool type --delay 40 "the quick brown fox jumps over the lazy dog "; done ) &
      else
        xdotool key ctrl+a
        ( while true; do
            xdotool mousemove --window "$window" 400 300 mousedown 1 mousemove_relative --sync 80 40 \
              mousemove_relative --sync -- -80 -40 mouseup 1
          done ) &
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
    kind="kill while typing into a note"
    prepare_try "typing$n"; reason=""
    gui_run 1 8 type
    if autosaves_intact; then record "$kind" held; else record "$kind" fell "$reason"; fi
    kind="kill 4 s after typing paused, note still edited"
    prepare_try "typed$n"; reason=""
    gui_run 1 4 typed
    if autosaves_intact && typed_text_kept; then record "$kind" held; else record "$kind" fell "$reason"; fi
    kind="kill while moving items"
    prepare_try "moving$n"; reason=""
    gui_run 1 8 move
    if autosaves_intact; then record "$kind" held; else record "$kind" fell "$reason"; fi
  done
  [ -n "$wm" ] && kill $wm 2>/dev/null
  kill $xvfb 2>/dev/null
else
  skip_row "kill while typing into a note" "needs Xvfb and xdotool"
  skip_row "kill while moving items" "needs Xvfb and xdotool"
fi

# ---- failing writes -------------------------------------------------------

calls="pwrite64 write fsync fdatasync rename renameat renameat2 openat"
# How often the busiest thread makes each call in an untroubled run: the
# injection's call number counts per thread.
calibrate() { # name args...
  local name=$1; shift
  prepare_try "calibrate-$name"
  run_env strace -f -qq -o "$try/trace" -e trace="${calls// /,}" \
    timeout -s KILL 180 "$program" --settings "$try/settings.ini" "$@" > /dev/null 2>&1
  for call in $calls; do
    local most
    most=$(grep -E "^[0-9]+ +$call\(" "$try/trace" | awk '{ print $1 }' | sort | uniq -c | sort -rn | head -1 |
           awk '{ print $1 }')
    echo "$name $call ${most:-0}"
  done > "$work/calls-$name"
}
calibrate import -c "load;$work/pictures" -c "save;$work/calibrate.mrb" -c exit
rm -f "$work/calibrate.mrb"
calibrate save -c "load;$work/large.mrb" -c "save;$work/calibrate.mrb" -c exit

errors=(ENOSPC EIO)
for scenario in import save; do
  for call in $calls; do
    most=$(awk -v c="$call" '$2 == c { print $3 }' "$work/calls-$scenario")
    kind="$call fails during $scenario"
    if [ "${most:-0}" -eq 0 ]; then
      skip_row "$kind" "no $call call in this run"
      continue
    fi
    for n in $(seq 1 "$count"); do
      error=${errors[$((n % 2))]}
      when=$((1 + RANDOM % most))
      prepare_try "$scenario-$call-$n"; reason=""
      target="$try/scene/scene.mrb"
      if [ $scenario = import ]; then
        arguments=(-c "load;$work/pictures" -c "save;$target" -c exit)
      else
        cp "$work/small.mrb" "$target"
        arguments=(-c "load;$work/large.mrb" -c "save;$target" -c exit)
      fi
      run_env timeout -s KILL 180 strace -f -qq -o /dev/null -e trace="$call" \
        -e inject="$call:error=$error:when=$when" \
        "$program" --settings "$try/settings.ini" "${arguments[@]}" > "$try/run.log" 2>&1
      code=$?
      cp "$try/run.log" "$try/main.log"
      changed=1
      if [ ! -e "$target" ] || { [ $scenario = save ] && cmp -s "$work/small.mrb" "$target"; }; then changed=0; fi
      why="$error at call $when"
      if [ $code -ne 0 ] && [ $code -ne 1 ]; then
        record "$kind" fell "$why: exit $code ($(grep -m1 -iE 'error|fail|assert' "$try/run.log" | cut -c1-90))"
      elif [ $code -eq 0 ] && [ $changed -eq 0 ]; then
        record "$kind" fell "$why: exit 0 but the scene file was not written"
      elif [ $changed -eq 1 ] && ! run_program -c "load;$target" -c exit; then
        record "$kind" fell "$why: exit $code and the scene file is neither the old one nor a complete new one"
      elif [ $code -eq 1 ] && [ $changed -eq 1 ] && grep -q "invoking method 'save'" "$try/run.log"; then
        record "$kind" fell "$why: the save reported a failure though the new scene file is in place"
      elif ! autosaves_intact || ! next_save_clean "$target"; then
        record "$kind" fell "$why: $reason"
      else
        record "$kind" held
        if [ $code -eq 1 ] && [ $changed -eq 1 ]; then
          remarks+=("$kind: $why: exit 1 with the new scene file in place after: $(first_complaint)")
        fi
      fi
    done
  done
done

# ---- report ---------------------------------------------------------------

printf '\n| %-36s | %5s | %5s | %5s |\n' kind tries held fell
printf '|%s|%s|%s|%s|\n' "--------------------------------------" "-------" "-------" "-------"
for kind in "${kinds[@]}"; do
  printf '| %-36s | %5d | %5d | %5d |\n' "$kind" "${tries[$kind]}" "${held[$kind]}" "${fell[$kind]}"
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
