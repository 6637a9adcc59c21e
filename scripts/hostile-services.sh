#!/bin/bash
# Runs the built program against a hostile local update server and sends
# SIGTERM while its questions are open, each case under a 4 GiB address-space
# limit, and prints how each run ended. For developers; needs Xvfb, openbox,
# xdotool and python3. Usage: xvfb-run -a scripts/hostile-services.sh [build/bin/mirabo]
set -u
program=$(realpath "${1:-build/bin/mirabo}")
work=$(mktemp -d /tmp/mirabo-hostile-XXXXXX)
port=$((20000 + RANDOM % 20000))
# The hostile server answers over plain http on this computer, which the
# program allows only to a test's server.
export MIRABO_TEST_UPDATE_HTTP=1

cat > "$work/server.py" <<'PY'
import http.server, json, sys, time
OFFER = json.dumps({"version": "2.0.4", "message": "<p>New</p><img src=\"/dev/zero\">",
                    "consentcheckbox": {"label": "I agree <img src=\"/dev/zero\">", "pos": "30000x30000",
                                        "style": "background-image: url(/dev/zero)"},
                    "messagebuttons": [{"label": "Update", "action": "accept", "role": "primary",
                                        "pos": "30000x30000", "style": "image: url(/dev/random)"}]}).encode()
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *args):
        pass
    def head(self, length=None, status=200, extra=()):
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        for name, value in extra:
            self.send_header(name, value)
        if length is not None:
            self.send_header("Content-Length", str(length))
        else:
            self.send_header("Connection", "close")
        self.end_headers()
    def do_GET(self):
        path = self.path.split("?")[0]
        try:
            if path == "/endless":
                self.head()
                while True:
                    self.wfile.write(b"x" * 65536)
            elif path == "/drip":
                self.head(1 << 20)
                while True:
                    self.wfile.write(b" ")
                    self.wfile.flush()
                    time.sleep(0.5)
            elif path == "/garbage":
                body = bytes(range(256)) * 4
                self.head(len(body)); self.wfile.write(body)
            elif path == "/wrongtypes":
                body = b'{"version": 3, "updatefiles": "all"}'
                self.head(len(body)); self.wfile.write(body)
            elif path == "/loop":
                self.head(0, 302, [("Location", "/loop")])
            elif path == "/elsewhere":
                self.head(0, 302, [("Location", "http://0.0.0.0:%d/offer" % self.server.server_port)])
            elif path == "/offer":
                self.head(len(OFFER)); self.wfile.write(OFFER)
            else:
                self.head(0, 404)
        except (BrokenPipeError, ConnectionResetError):
            pass
http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), Handler).serve_forever()
PY
python3 "$work/server.py" "$port" &
server=$!
trap 'kill $server 2>/dev/null; rm -rf "$work"' EXIT

# case name | settings lines | extra arguments | windows to wait for
cases=(
  "endless version reply|CheckForUpdates=true;UpdateUrl=http://127.0.0.1:$port/endless||1"
  "dripping version reply|CheckForUpdates=true;UpdateUrl=http://127.0.0.1:$port/drip||1"
  "garbage version reply|CheckForUpdates=true;UpdateUrl=http://127.0.0.1:$port/garbage||1"
  "wrong types|CheckForUpdates=true;UpdateUrl=http://127.0.0.1:$port/wrongtypes||1"
  "redirect loop|CheckForUpdates=true;UpdateUrl=http://127.0.0.1:$port/loop||1"
  "redirect to plain http elsewhere|CheckForUpdates=true;UpdateUrl=http://127.0.0.1:$port/elsewhere||1"
  "SIGTERM in update prompt (hostile layout)|CheckForUpdates=true;UpdateUrl=http://127.0.0.1:$port/offer||2"
  "SIGTERM in missing recent file question|AutoLoad=true;RecentFiles0=$work/moved.mrb||2"
  "SIGTERM in Load error|CheckForUpdates=false|$work/broken.mrb|2"
  "update mode, endless reply|CheckForUpdates=false|--update $work/install --update-url http://127.0.0.1:$port/endless|1"
)
head -c 3000 /dev/zero | tr '\0' 'Z' > "$work/broken.mrb"
mkdir -p "$work/install"

run_case() {
  local name=$1 settings=$2 extra=$3 windows=$4 n=$5
  local ini="$work/case$n.ini"
  { echo "[General_Settings]"; echo "Version=2.0.3"; echo "${settings//;/$'\n'}"
    echo "[Analytics_Settings]"; echo "AllowAnalytics=false"; } > "$ini"
  export XDG_DATA_HOME="$work/data$n" XDG_CONFIG_HOME="$work/config$n" XDG_CACHE_HOME="$work/cache$n"
  local start=$SECONDS
  # shellcheck disable=SC2086
  ( ulimit -v 4194304; exec "$program" --settings "$ini" --logfile "$work/case$n.log" $extra ) \
    > "$work/case$n.out" 2>&1 &
  local pid=$!
  for _ in $(seq 1 40); do
    [ "$(xdotool search --onlyvisible --pid $pid 2>/dev/null | wc -l)" -ge "$windows" ] && break
    kill -0 $pid 2>/dev/null || break
    sleep 1
  done
  # Replies get time to do harm; questions are answered by the signal.
  if [ "$windows" -ge 2 ]; then sleep 3; else sleep 25; fi
  kill -TERM $pid 2>/dev/null
  for _ in $(seq 1 60); do kill -0 $pid 2>/dev/null || break; sleep 1; done
  local result
  if kill -0 $pid 2>/dev/null; then
    kill -KILL $pid; wait $pid 2>/dev/null; result="hung (killed)"
  else
    wait $pid; local code=$?
    if [ $code -gt 128 ]; then result="signal $((code - 128))"; else result="exit $code"; fi
  fi
  local said
  said=$(grep -o -E 'up to date|Failed to fetch version data[^"]*|A new version is available[^"]*' \
           "$work/case$n.log" 2>/dev/null | tail -1 | cut -c1-60)
  printf '| %-45s | %-14s | %4ds | %-60s |\n' "$name" "$result" $((SECONDS - start)) "$said"
}

export -f run_case
export program work
printf '| %-45s | %-14s | %5s | %-60s |\n' "case" "ended" "time" "the updater said"
openbox >/dev/null 2>&1 &
wm=$!
sleep 1
n=0
for entry in "${cases[@]}"; do
  IFS='|' read -r name settings extra windows <<< "$entry"
  n=$((n + 1))
  run_case "$name" "$settings" "$extra" "$windows" $n
done
kill $wm 2>/dev/null

# ---- Settings cases -------------------------------------------------------
# Hand-written settings files (and -S values) that must not be taken for what
# they are not: a consent that is no clear yes, words in switches and window
# modes, a file saved as UTF-16. Each runs "-c exit" (no questions) and
# prints how the run ended, how many warnings the -l log holds about the key,
# whether a statistics client id was made (only a clear yes may make one) and
# whether the file kept its bytes. The export over a pipe or a device link is
# a click in the settings window; the footer's and the registry's tests cover
# it.
settings_cases=(
  "consent: no|[Analytics_Settings];AllowAnalytics=no|"
  "consent: off|[Analytics_Settings];AllowAnalytics=off|"
  "consent: banana|[Analytics_Settings];AllowAnalytics=banana|"
  "consent: nan|[Analytics_Settings];AllowAnalytics=nan|"
  "consent: true (a clear yes)|[Analytics_Settings];AllowAnalytics=true|"
  "beta: a word in the file|[General_Settings];CheckForBeta=banana|"
  "beta: a word from -S||-S CheckForBeta=banana"
  "last window mode: a word in the file|[General_Settings];LastWindowMode=banana|"
  "last window mode: 9 from -S||-S LastWindowMode=9"
  "UTF-16 settings file|utf16:[General_Settings];PeriodicSave=true;CheckForBeta=banana|"
)

run_settings_case() {
  local name=$1 lines=$2 extra=$3 n=$4
  local ini="$work/settings$n.ini" log="$work/settings$n.log"
  if [[ $lines == utf16:* ]]; then
    lines=${lines#utf16:}
    printf '%s\n' "${lines//;/$'\n'}" | iconv -f UTF-8 -t UTF-16 > "$ini"
  else
    printf '%s\n' "${lines//;/$'\n'}" > "$ini"
  fi
  local before
  before=$(sha256sum < "$ini")
  export XDG_DATA_HOME="$work/sdata$n" XDG_CONFIG_HOME="$work/sconfig$n" XDG_CACHE_HOME="$work/scache$n"
  local start=$SECONDS result code
  # shellcheck disable=SC2086
  ( ulimit -v 4194304; exec timeout -s KILL 120 "$program" --settings "$ini" --logfile "$log" $extra -c exit ) \
    > "$work/settings$n.out" 2>&1
  code=$?
  if [ $code -eq 137 ]; then result="hung (killed)"
  elif [ $code -gt 128 ]; then result="signal $((code - 128))"
  else result="exit $code"; fi
  local warnings id kept
  warnings=$(grep -c -E '\[Warning\].*(AllowAnalytics|CheckForBeta|LastWindowMode|UTF-16)' "$log" 2>/dev/null)
  if grep -q -a '^AnalyticsClientId=' "$ini"; then id="made"; else id="none"; fi
  if [ "$(sha256sum < "$ini")" = "$before" ]; then kept="kept"; else kept="rewritten"; fi
  printf '| %-40s | %-14s | %4ds | %8s | %-9s | %-9s |\n' "$name" "$result" $((SECONDS - start)) \
    "${warnings:-0}" "$id" "$kept"
}

printf '\n| %-40s | %-14s | %5s | %8s | %-9s | %-9s |\n' "settings case" "ended" "time" "warnings" "client id" "file"
n=0
for entry in "${settings_cases[@]}"; do
  IFS='|' read -r name lines extra <<< "$entry"
  n=$((n + 1))
  run_settings_case "$name" "$lines" "$extra" $n
done

# --- Replies and requests that must stay bounded ------------------------------
# An endless chunked version reply, an update listing of six announced 1 GiB
# files (each sent at full speed up to 256 MiB, then held), stop signals in
# the first second of a command-line run, and an instance asked again and
# again whether it loaded an autosave by askers that never close. The last
# column says what bounds the run: the peak memory, or the descriptors.
bounded_cases() {
  local port2=$((port + 1))
  cat > "$work/bounded.py" <<'PY'
import hashlib, http.server, json, sys
FILES = ["big%d.bin" % i for i in range(6)]
GiB, SENT = 1 << 30, 256 << 20
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *args):
        pass
    def do_GET(self):
        path = self.path.split("?")[0]
        try:
            if path == "/chunked":
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Transfer-Encoding", "chunked")
                self.end_headers()
                chunk = b"x" * 65536
                for _ in range(1 << 16):  # 4 GiB at most
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
            elif path == "/listing":
                base = "http://127.0.0.1:%d/files" % self.server.server_port
                body = json.dumps({"version": "2.0.4", "filesurl": base,
                                   "updatefiles": [[name, hashlib.md5(name.encode()).hexdigest()]
                                                   for name in FILES]}).encode()
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
            elif path == "/files":
                self.send_response(200)
                self.send_header("Content-Length", str(GiB))
                self.end_headers()
                block = b"\0" * (1 << 20)
                for _ in range(SENT >> 20):
                    self.wfile.write(block)
                self.rfile.read(1)  # held until the client goes
            else:
                self.send_response(404)
                self.send_header("Content-Length", "0")
                self.end_headers()
        except (BrokenPipeError, ConnectionResetError):
            pass
http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), Handler).serve_forever()
PY
  cat > "$work/ask.py" <<'PY'
import os, socket, struct, sys, time
# Asks the instance of this lock folder "loadedAutoSave" over and over and
# never closes a connection; prints how many replies came.
root, count = sys.argv[1], int(sys.argv[2])
key = next(name[:-5] for name in os.listdir(root) if name.endswith(".lock"))
command = "loadedAutoSave".encode("utf-16-be")
body = struct.pack(">I", len(command)) + command + b"/nowhere"
kept, answered = [], 0
for _ in range(count):
    s = socket.socket(socket.AF_UNIX)
    s.connect(os.path.join(os.environ.get("TMPDIR", "/tmp"), key))
    s.sendall(struct.pack(">I", len(body)) + body)
    s.settimeout(10)
    try:
        answered += len(s.recv(16)) > 0
    except OSError:
        pass
    kept.append(s)
print(answered)
time.sleep(2)
PY
  python3 "$work/bounded.py" "$port2" &
  local server2=$!
  python3 - "$work/edit.png" <<'PY'
import struct, sys, zlib
w, h = 64, 48
raw = b"".join(b"\0" + b"\xff\0\0" * w for _ in range(h))
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
open(sys.argv[1], "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
                              + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))
PY
  local n=100 name extra settings pid start result said peak status
  for entry in \
    "endless chunked version reply|CheckForUpdates=true;UpdateUrl=http://127.0.0.1:$port2/chunked||memory" \
    "update mode, six 1 GiB files|CheckForUpdates=false|--update $work/install --update-url http://127.0.0.1:$port2/listing|memory" \
    "SIGTERM 0.1 s into a command run|CheckForUpdates=false|-c load;$work/edit.png -c save;$work/out.mrb|0.1" \
    "SIGINT 0.4 s into a command run|CheckForUpdates=false|-c load;$work/edit.png -c save;$work/out.mrb|0.4" \
    "SIGHUP 0.7 s into a command run|CheckForUpdates=false|-c load;$work/edit.png -c save;$work/out.mrb|0.7" \
    "300 askers that never close|CheckForUpdates=false||descriptors"; do
    IFS='|' read -r name settings extra mode <<< "$entry"
    n=$((n + 1))
    local ini="$work/case$n.ini"
    { echo "[General_Settings]"; echo "Version=2.0.3"; echo "${settings//;/$'\n'}"
      echo "[Analytics_Settings]"; echo "AllowAnalytics=false"; } > "$ini"
    export XDG_DATA_HOME="$work/data$n" XDG_CONFIG_HOME="$work/config$n" XDG_CACHE_HOME="$work/cache$n"
    start=$SECONDS
    # shellcheck disable=SC2086
    ( ulimit -v 4194304; exec "$program" --settings "$ini" --logfile "$work/case$n.log" $extra ) \
      > "$work/case$n.out" 2>&1 &
    pid=$!
    peak=0 said=""
    case $mode in
      memory)
        for _ in $(seq 1 25); do
          kill -0 $pid 2>/dev/null || break
          status=$(awk '/VmHWM/ {print int($2 / 1024)}' /proc/$pid/status 2>/dev/null)
          [ -n "$status" ] && peak=$status
          sleep 1
        done
        said="peak ${peak} MB"
        kill -TERM $pid 2>/dev/null ;;
      descriptors)
        for _ in $(seq 1 40); do
          [ "$(xdotool search --onlyvisible --pid $pid 2>/dev/null | wc -l)" -ge 1 ] && break
          sleep 1
        done
        local before after answered
        before=$(ls /proc/$pid/fd 2>/dev/null | wc -l)
        answered=$(python3 "$work/ask.py" "$work/data$n/Mirabo" 300 2>/dev/null)
        after=$(ls /proc/$pid/fd 2>/dev/null | wc -l)
        said="${answered:-0} answers, descriptors ${before} -> ${after}"
        kill -TERM $pid 2>/dev/null ;;
      *)
        sleep "$mode"
        case $name in SIGTERM*) kill -TERM $pid ;; SIGINT*) kill -INT $pid ;; *) kill -HUP $pid ;; esac
        said="signal at $mode s" ;;
    esac
    for _ in $(seq 1 60); do kill -0 $pid 2>/dev/null || break; sleep 1; done
    if kill -0 $pid 2>/dev/null; then
      kill -KILL $pid; wait $pid 2>/dev/null; result="hung (killed)"
    else
      wait $pid; local code=$?
      if [ $code -gt 128 ]; then result="signal $((code - 128))"; else result="exit $code"; fi
    fi
    if [ "$mode" = memory ]; then
      status=$(grep -o -E 'more than the [^"]*|Failed to fetch version data[^"]*|Needs at least[^"]*' \
                 "$work/case$n.log" 2>/dev/null | tail -1 | cut -c1-30)
      [ -n "$status" ] && said="$said; $status"
    fi
    printf '| %-45s | %-14s | %4ds | %-60s |\n' "$name" "$result" $((SECONDS - start)) "$said"
  done
  kill $server2 2>/dev/null
}
openbox >/dev/null 2>&1 &
wm=$!
sleep 1
bounded_cases
kill $wm 2>/dev/null
