#!/usr/bin/env bash
# Screen-stream figures of two player builds at 1920 x 1080 (Xvfb), base and new runs
# alternating, with Debian's Chromium as the viewer: loop passes per second and the player's CPU
# with the stream inactive, active without a viewer, active with the browser viewing, and after
# the viewer has left; the frames per second that reach the browser: the frames its video
# element presented (requestVideoFrameCallback's presentedFrames) and, beside them, the callbacks
# the page got, which Chromium runs once for two frames when its page is late. Three scenes: test
# mode (solid colours, cheap to encode, a new colour every 2 s), photos (3 s items, the last 2 s of
# each a cross-fade) and realistic (1920 x 1080 JPEGs, 10 s items, 1 s cross-fades). With the
# loop's debug lines stamped as they are written (stamp_lines.py) and the browser's frame times on
# the same clock (webrtc_viewer.cjs --frame-log), webrtc_frames.py splits the presented frames
# into those during cross-fades and the rest, and in test mode times each colour switch from the
# loop's first pass in the new colour to the browser's first frame of it. Prints every run, the
# medians of each build and the same-run ratios. Figures only.
#
# Usage: bench/webrtc.sh BASE_BUILD NEW_BUILD [RUNS [SCENES]]   (RUNS defaults to 3, SCENES to
#   "test photos realistic")
#   With WEBRTC_BENCH_KEEP=DIR each run's stamped loop lines and viewer result are kept in DIR,
#   for webrtc_frames.py to read again. WEBRTC_BENCH_PHASE_SECONDS (default 10) sets how long
#   each phase is measured; the realistic scene's figures need 30 (three items and their fades per
#   phase) to rise above the loop's own spread. BENCH_CPUS=LIST (taskset's form, "0,1") pins the
#   whole bench, browser and Xvfb included, to those CPUs (bench_lib.sh): a larger machine then
#   measures as the two vCPUs the earlier figures were taken on. BENCH_VIEWER_CPUS=LIST puts the
#   browser on CPUs of its own instead (a viewer never runs on the panel); without it the browser
#   shares the player's CPUs. Besides the player's CPU in all, each phase's CPU of the GL driver's
#   threads (llvmpipe) and of the threads beside the loop's own (the stream's, the workers', the
#   servers') is taken from the threads' own counts: the stream's own cost, which the spread of
#   the loop's drawing hides in the sum.
#   Each build directory holds orvanta-display; the photos are written by NEW_BUILD/bench/make_jpegs
#   (built when missing); playwright-core is taken from NEW_BUILD/npm (the test command installs
#   it there) or installed there.
#
# Needs root: the bench runs in a network namespace of its own (port 8080, a veth pair, since
# WebRTC stacks ignore loopback) and the player and Xvfb in a mount namespace with build-tree
# directories over /tmp and /etc/orvanta-display.
set -euo pipefail
. "$(dirname "$0")/bench_lib.sh"

require_args 2 4 "BASE_BUILD NEW_BUILD [RUNS [SCENES]]" "$@"
build=$(cd "$2" && pwd)
playwright=$build/npm/node_modules/playwright-core
# Installed before the bench leaves the machine's network for its own namespace.
if [ ! -d "$playwright" ]; then
  npm_config_cache=$build/npm/cache npm install --prefix "$build/npm" --no-audit --no-fund --no-save \
    playwright-core@1.64.1 >/dev/null
fi
pin_to_bench_cpus "$@"
run_in_own_netns "$@"
here=$(cd "$(dirname "$0")" && pwd)
base=$(cd "$1" && pwd)
runs=${3:-3}
scenes=${4:-test photos realistic}
viewer=$here/../tests/browser/webrtc_viewer.cjs
phase_seconds=${WEBRTC_BENCH_PHASE_SECONDS:-10}
for b in "$base" "$build"; do
  [ -x "$b/orvanta-display" ] || { echo "no player at $b/orvanta-display (build the orvanta-display target)" >&2; exit 1; }
done
photos=$build/bench/webrtc-photos
photos1080=$build/bench/webrtc-photos-1080
if [ ! -f "$photos/picture-05.jpg" ] || [ ! -f "$photos1080/picture-05.jpg" ]; then
  [ -x "$build/bench/make_jpegs" ] || cmake --build "$build" --target make_jpegs >/dev/null
  mkdir -p "$photos" "$photos1080"
  "$build/bench/make_jpegs" "$photos" 5 >/dev/null
  "$build/bench/make_jpegs" "$photos1080" 5 1920 1080 >/dev/null
fi

ip link set lo up
ip link add orv0 type veth peer name orv1
ip addr add 10.231.0.1/24 dev orv0
ip addr add 10.231.0.2/24 dev orv1
ip link set orv0 up
ip link set orv1 up

start_work_dir "$build" webrtc

# The loop passes logged so far: one debug line per drawn frame in either scene.
passes() { cat "$1" 2>/dev/null | grep -cE "Vollbildfarbe gezeichnet|Render Bild: |Fade: current=" || true; }

# CPU ticks of the player's threads so far: "GL driver (llvmpipe's threads) and the rest but the
# loop's own thread", that is the stream's threads, the workers and the servers.
thread_ticks() {
  local pid=$1 task driver=0 rest=0 name ticks
  for task in /proc/"$pid"/task/*; do
    name=$(cat "$task/comm" 2>/dev/null) || continue
    ticks=$(stat_ticks "$task/stat")
    case $name in
      llvmpipe-*) driver=$((driver + ticks)) ;;
      *) [ "${task##*/}" = "$pid" ] || rest=$((rest + ticks)) ;;
    esac
  done
  echo "$driver $rest"
}

# Measures for $phase_seconds: prints "passes_per_second cpu_percent" and writes the CPU % of the
# GL driver's threads and of the threads beside the loop ("driver rest") to $3.
measure() {
  local pid=$1 log=$2 split=$3
  local p0 c0 t0 p1 c1 t1 d0 r0 d1 r1
  read -r d0 r0 < <(thread_ticks "$pid")
  p0=$(passes "$log"); c0=$(cpu_ms "$pid"); t0=$(date +%s%N)
  sleep "$phase_seconds"
  p1=$(passes "$log"); c1=$(cpu_ms "$pid"); t1=$(date +%s%N)
  read -r d1 r1 < <(thread_ticks "$pid")
  local tck
  tck=$(getconf CLK_TCK)
  awk -v d=$((d1 - d0)) -v r=$((r1 - r0)) -v t=$((t1 - t0)) -v k="$tck" \
    'BEGIN { printf "%.1f %.1f\n", d * 1e11 / k / t, r * 1e11 / k / t }' >"$split"
  awk -v p=$((p1 - p0)) -v c=$((c1 - c0)) -v t=$((t1 - t0)) 'BEGIN { printf "%.1f %.0f\n", p * 1e9 / t, c * 1e8 / t }'
}

# One player run of build $3 on scene $4 (test or photos): prints the figures of its phases.
run_once() {
  local sandbox=$1 display=$2 player=$3/orvanta-display scene=$4
  local extra=()
  mkdir -p "$sandbox/tmp" "$sandbox/etc" "$sandbox/home" "$sandbox/media"
  chmod 1777 "$sandbox/tmp"
  if [ "$scene" = test ]; then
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
  else
    # Five photos of 3 s each, the last 2 s of each a cross-fade into the next; realistic: five
    # of 1920 x 1080 for 10 s each, the last second a cross-fade.
    local from=$photos seconds=3 fade=2
    [ "$scene" = realistic ] && { from=$photos1080; seconds=10; fade=1; }
    echo '{}' >"$sandbox/etc/config.json"
    cp "$from"/picture-0[1-5].jpg "$sandbox/media/"
    python3 -c 'import json, sys; print(json.dumps({"duration": int(sys.argv[1]), "items": [{"id": "p%d" % i, "fileName": "picture-%02d.jpg" % i} for i in range(1, 6)]}))' \
      "$seconds" >"$sandbox/media/playlist.json"
    extra=(-fade -fade-duration "$fade")
  fi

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
    "${extra[@]}" </dev/null >"$sandbox/stdout" 2>"$sandbox/stderr" &
  local pid=$!
  pids+=($pid)
  local log=$sandbox/tmp/quovix-debug.log
  for _ in $(seq 300); do [ -S "$sandbox/tmp/cmd.sock" ] && break; sleep 0.1; done
  for _ in $(seq 300); do [ "$(passes "$log")" -gt 0 ] && break; sleep 0.1; done
  # The photos' first decode on the workers is over before anything is measured.
  if [ "$scene" = test ]; then sleep 2; else sleep 6; fi

  local inactive active viewing after
  inactive=$(measure "$pid" "$log" "$sandbox/threads-inactive")
  python3 -c 'import socket,sys; s=socket.socket(socket.AF_UNIX); s.connect(sys.argv[1]); s.settimeout(10); s.sendall(b"{\"command\":\"enable_webrtc\"}\n"); s.shutdown(socket.SHUT_WR); s.recv(100)' \
    "$sandbox/tmp/cmd.sock"
  for _ in $(seq 300); do grep -q "WebRTC aktiviert" "$sandbox/stderr" && break; sleep 0.1; done
  sleep 1
  active=$(measure "$pid" "$log" "$sandbox/threads-active")

  # The browser gets a sandbox of its own; its short /tmp keeps Chromium's singleton socket
  # path within a socket address however deep the build tree lies.
  mkdir -p "$sandbox/viewer/tmp" "$sandbox/viewer/etc"
  chmod 1777 "$sandbox/viewer/tmp"
  python3 "$here/stamp_lines.py" "$log" "$sandbox/stamped.log" "Fade: current=|Vollbildfarbe gezeichnet" &
  local stamper=$!
  ${BENCH_VIEWER_CPUS:+taskset -c "$BENCH_VIEWER_CPUS"} env HOME="$sandbox/home" TMPDIR=/tmp PLAYWRIGHT_CORE="$playwright" \
    /bin/sh "$here/../scripts/sandbox_exec.sh" "$sandbox/viewer" node "$viewer" --url http://10.231.0.1:8080/sdp --seconds $((phase_seconds + 10)) \
    --frame-log --user-data-dir "$sandbox/home/profile" >"$sandbox/viewer.json" 2>"$sandbox/viewer.err" &
  local node=$!
  sleep 6  # browser start, connection, first key frame
  viewing=$(measure "$pid" "$log" "$sandbox/threads-viewing")
  wait "$node" || { echo "viewer failed: $(cat "$sandbox/viewer.err")" >&2; }
  kill "$stamper" 2>/dev/null || true
  wait "$stamper" 2>/dev/null || true
  sleep 5  # the player notices that the viewer has gone
  after=$(measure "$pid" "$log" "$sandbox/threads-after")
  local fps
  fps=$(python3 -c 'import json,sys; d = json.load(open(sys.argv[1])); print("%.1f %.1f" % (d["presentedFramesPerSecond"], d["framesPerSecond"]))' \
    "$sandbox/viewer.json" 2>/dev/null || echo "0 0")
  local split
  split=$(python3 "$here/webrtc_frames.py" "$sandbox/stamped.log" "$sandbox/viewer.json" 2>/dev/null || echo "nan nan nan")
  if [ -n "${WEBRTC_BENCH_KEEP:-}" ]; then
    mkdir -p "$WEBRTC_BENCH_KEEP/$(basename "$sandbox")"
    cp "$sandbox/stamped.log" "$sandbox/viewer.json" "$WEBRTC_BENCH_KEEP/$(basename "$sandbox")/" 2>/dev/null || true
  fi
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  kill "${pids[0]}" 2>/dev/null || true
  echo "$inactive $active $viewing $after $fps $split $(cat "$sandbox"/threads-{inactive,active,viewing,after} | tr "\n" " ")"
}

echo "each line: passes/s & CPU%: inactive | active, no viewer | viewing | viewer left ; browser: frames/s presented, callbacks/s ;"
echo "  frames/s presented during fades, the rest of the time ; test mode: colour switch -> browser, median ms ;"
echo "  CPU% of the GL driver's threads and of the threads beside the loop, per phase"
results=$work/results
display=90
for i in $(seq "$runs"); do
  for scene in $scenes; do
    for which in base new; do
      dir=$base
      [ "$which" = new ] && dir=$build
      display=$((display + 1))
      line=$(run_once "$work/run$i-$scene-$which" "$display" "$dir" "$scene")
      echo "$i $scene $which $line" >>"$results"
      printf '%-3s %-7s %-5s %s\n' "$i" "$scene" "$which" "$line"
      pids=()
    done
  done
done
python3 - "$results" <<'PY'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    f = line.split()
    if len(f) == 24:
        rows.setdefault((f[1], f[2]), []).append([float(x) for x in f[3:]])
def figures(r):
    """The figures of one player run, each from that run alone."""
    inactive = r[0]
    ratio = lambda k: r[2 * k] / inactive if inactive else 0
    return [ratio(1), r[3] - r[1], ratio(2), r[5] - r[1], r[8], r[10], r[11], r[12], ratio(3), inactive, r[1],
            r[5], r[9], r[17] - r[13], r[18] - r[14], (r[5] - r[17] - r[18]) - (r[1] - r[13] - r[14])]
names = ["passes/s active, no viewer / inactive", "CPU % active, no viewer - inactive",
         "passes/s viewing / inactive", "CPU % viewing - inactive", "frames/s reaching Chromium (presented)",
         "frames/s presented during fades", "frames/s presented the rest of the time",
         "colour switch -> presented in Chromium, ms (median of the run)",
         "passes/s after the viewer left / inactive", "passes/s inactive", "CPU % inactive", "CPU % viewing",
         "frame callbacks/s in Chromium",
         "CPU % viewing - inactive: GL driver's threads (llvmpipe)",
         "CPU % viewing - inactive: the threads beside the loop (stream, workers, servers)",
         "CPU % viewing - inactive: the loop's own thread"]
for scene in ("test", "photos", "realistic"):
    if not rows.get((scene, "new")) and not rows.get((scene, "base")):
        continue
    print("\n%s scene, medians of %d runs (min..max):" % (scene, len(rows.get((scene, "new"), []))))
    print("| figure | base | new |")
    print("|---|---|---|")
    per = {w: [figures(r) for r in rows.get((scene, w), [])] for w in ("base", "new")}
    for k, name in enumerate(names):
        cells = []
        for w in ("base", "new"):
            values = [f[k] for f in per[w] if f[k] == f[k]]  # nan: not measured
            if not values:
                cells.append("-")
                continue
            cells.append("%.2f (%.2f..%.2f)" % (statistics.median(values), min(values), max(values)))
        print("| %s | %s | %s |" % (name, cells[0], cells[1]))
PY
