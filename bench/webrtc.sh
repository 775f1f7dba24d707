#!/usr/bin/env bash
# Screen-stream figures of the real player at 1920 x 1080 in test mode (Xvfb), with Debian's
# Chromium as the viewer: loop passes per second and the player's CPU with the stream inactive,
# active without a viewer, active with the browser viewing, and after the viewer has left; the
# frames per second that reach the browser. Runs RUNS times (default 3) and prints every run and
# the medians. Figures only.
#
# Usage: bench/webrtc.sh BUILD_DIR [RUNS]
#   BUILD_DIR holds orvanta-display; playwright-core is taken from BUILD_DIR/npm (the test command
#   installs it there) or installed there.
#
# Needs root: the bench runs in a network namespace of its own (port 8080, a veth pair, since
# WebRTC stacks ignore loopback) and the player and Xvfb in a mount namespace with build-tree
# directories over /tmp and /etc/orvanta-display.
set -euo pipefail
. "$(dirname "$0")/bench_lib.sh"

require_args 1 2 "BUILD_DIR [RUNS]" "$@"
run_in_own_netns "$@"
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
runs=${2:-3}
player=$build/orvanta-display
viewer=$here/../tests/browser/webrtc_viewer.cjs
playwright=$build/npm/node_modules/playwright-core
phase_seconds=10
[ -x "$player" ] || { echo "no player at $player (build the orvanta-display target)" >&2; exit 1; }
if [ ! -d "$playwright" ]; then
  npm_config_cache=$build/npm/cache npm install --prefix "$build/npm" --no-audit --no-fund --no-save \
    playwright-core@1.64.1 >/dev/null
fi

ip link set lo up
ip link add orv0 type veth peer name orv1
ip addr add 10.231.0.1/24 dev orv0
ip addr add 10.231.0.2/24 dev orv1
ip link set orv0 up
ip link set orv1 up

mkdir -p "$build/bench"
work=$(mktemp -d "$build/bench/webrtc.XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

passes() { grep -c "Vollbildfarbe gezeichnet" "$1" 2>/dev/null || echo 0; }

# Measures for $phase_seconds: prints "passes_per_second cpu_percent".
measure() {
  local pid=$1 log=$2
  local p0 c0 t0 p1 c1 t1
  p0=$(passes "$log"); c0=$(cpu_ms "$pid"); t0=$(date +%s%N)
  sleep "$phase_seconds"
  p1=$(passes "$log"); c1=$(cpu_ms "$pid"); t1=$(date +%s%N)
  awk -v p=$((p1 - p0)) -v c=$((c1 - c0)) -v t=$((t1 - t0)) 'BEGIN { printf "%.1f %.0f\n", p * 1e9 / t, c * 1e8 / t }'
}

run_once() {
  local sandbox=$1 display=$2
  mkdir -p "$sandbox/tmp" "$sandbox/etc" "$sandbox/home" "$sandbox/media"
  chmod 1777 "$sandbox/tmp"
  echo '{"testMode": true}' >"$sandbox/etc/config.json"
  python3 - "$sandbox/media/a.png" <<'PY'
import struct, sys, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 2, 2, 8, 2, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(b"\x00" + b"\x80" * 6 + b"\x00" + b"\x80" * 6)) + chunk(b"IEND", b"")
open(sys.argv[1], "wb").write(png)
PY
  echo '{"duration": 600, "items": [{"id": "a", "fileName": "a.png"}]}' >"$sandbox/media/playlist.json"

  # Xvfb gets a sandbox of its own that shares the player's /tmp, where its socket lies.
  mkdir -p "$sandbox/xvfb/etc"
  ln -s ../tmp "$sandbox/xvfb/tmp"
  env -i PATH=/usr/bin:/bin:/usr/sbin:/sbin HOME="$sandbox/home" \
    /bin/sh "$here/../scripts/sandbox_exec.sh" "$sandbox/xvfb" Xvfb ":$display" -screen 0 1920x1080x24 -nolisten tcp \
    >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -S "$sandbox/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done

  env -i PATH=/usr/bin:/bin:/usr/sbin:/sbin HOME="$sandbox/home" DISPLAY=":$display" ORVANTA_DISPLAY_DEBUG=1 \
    ORVANTA_DISPLAY_CMD_SOCKET=/tmp/cmd.sock GST_REGISTRY="$build/bench/gst-registry.bin" \
    /bin/sh "$here/../scripts/sandbox_exec.sh" "$sandbox" "$player" -dir "$sandbox/media" -playlist "$sandbox/media/playlist.json" \
    </dev/null >"$sandbox/stdout" 2>"$sandbox/stderr" &
  local pid=$!
  pids+=($pid)
  local log=$sandbox/tmp/quovix-debug.log
  for _ in $(seq 300); do [ -S "$sandbox/tmp/cmd.sock" ] && break; sleep 0.1; done
  sleep 2

  local inactive active viewing after
  inactive=$(measure "$pid" "$log")
  python3 -c 'import socket,sys; s=socket.socket(socket.AF_UNIX); s.connect(sys.argv[1]); s.settimeout(10); s.sendall(b"{\"command\":\"enable_webrtc\"}\n"); s.shutdown(socket.SHUT_WR); s.recv(100)' \
    "$sandbox/tmp/cmd.sock"
  for _ in $(seq 300); do grep -q "WebRTC aktiviert" "$sandbox/stderr" && break; sleep 0.1; done
  sleep 1
  active=$(measure "$pid" "$log")

  # The browser gets a sandbox of its own; its short /tmp keeps Chromium's singleton socket
  # path within a socket address however deep the build tree lies.
  mkdir -p "$sandbox/viewer/tmp" "$sandbox/viewer/etc"
  chmod 1777 "$sandbox/viewer/tmp"
  env HOME="$sandbox/home" TMPDIR=/tmp PLAYWRIGHT_CORE="$playwright" \
    /bin/sh "$here/../scripts/sandbox_exec.sh" "$sandbox/viewer" node "$viewer" --url http://10.231.0.1:8080/sdp --seconds $((phase_seconds + 10)) \
    --user-data-dir "$sandbox/home/profile" >"$sandbox/viewer.json" 2>"$sandbox/viewer.err" &
  local node=$!
  sleep 6  # browser start, connection, first key frame
  viewing=$(measure "$pid" "$log")
  wait "$node" || { echo "viewer failed: $(cat "$sandbox/viewer.err")" >&2; }
  sleep 5  # the player notices that the viewer has gone
  after=$(measure "$pid" "$log")
  local fps
  fps=$(python3 -c 'import json,sys; print("%.1f" % json.load(open(sys.argv[1]))["framesPerSecond"])' "$sandbox/viewer.json" 2>/dev/null || echo 0)
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  kill "${pids[0]}" 2>/dev/null || true
  echo "$inactive $active $viewing $after $fps"
}

printf '%-4s %s\n' run "passes/s & CPU%: inactive | active, no viewer | viewing | viewer left ; browser fps"
results=$work/results
for i in $(seq "$runs"); do
  line=$(run_once "$work/run$i" $((90 + i)))
  echo "$line" >>"$results"
  printf '%-4s %s\n' "$i" "$line"
  pids=()
done
python3 - "$results" <<'PY'
import statistics, sys
rows = [list(map(float, l.split())) for l in open(sys.argv[1]) if l.strip()]
cols = list(zip(*rows))
med = [statistics.median(c) for c in cols]
names = ["inactive", "active, no viewer", "viewing", "viewer left"]
print("medians over %d runs:" % len(rows))
for k, name in enumerate(names):
    print("  %-18s loop %.1f passes/s (%.2f x inactive), player CPU %.0f %%" % (name, med[2 * k], med[2 * k] / med[0] if med[0] else 0, med[2 * k + 1]))
print("  frames/s reaching the browser: %.1f" % med[8])
print("  encoding and sending while viewing: %.0f %% CPU above 'active, no viewer'" % (med[5] - med[3]))
PY
