#!/usr/bin/env bash
# What the panel shows at the seams between pictures and videos: the player loops picture A →
# clip 1 → clip 2 → picture B under Xvfb at 1920 x 1080 with software decoding, while ffmpeg
# grabs the screen at 60 frames/s (x11grab). Every grabbed frame is classified by the item it
# shows (each has a colour of its own) and, for the clips, by the frame number burnt into them
# as ten binary squares. Prints per run the frames that show none of the items (black, the
# console, anything else) at picture → video, video → video and video → picture, and the clip
# frames shown ÷ the frames in the clips. Runs alternate between the modes, medians of RUNS.
# A second run per mode, without the grabber, plays a picture and then eight clips: the CPU the
# player and its children (mpv) take while the clips play, the player's RSS before the first
# video is opened and its peak RSS (in the embedded mode two clips are open at once).
# Figures only.
#
# Usage: bench/video_seams.sh BUILD_DIR [RUNS [MODES]]   (RUNS defaults to 3, MODES to "default";
#   "embedded" switches ORVANTA_DISPLAY_EMBED_VIDEO on)
#   BENCH_CPUS=LIST (taskset's form, "0,1") pins the bench to those CPUs (bench_lib.sh).
# Needs root: the player, Xvfb and the grabber run in the sandbox script's mount namespace.
set -euo pipefail
. "$(dirname "$0")/bench_lib.sh"

require_args 1 3 "BUILD_DIR [RUNS [MODES]]" "$@"
pin_to_bench_cpus "$@"
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
runs=${2:-3}
modes=${3:-default}
player=$build/orvanta-display
[ -x "$player" ] || { echo "no player at $player" >&2; exit 1; }
seconds_per_loop=11  # picture 2 s, clips 3 s each, picture 3 s

start_work_dir "$build" video-seams

# The media: two pictures and two 1080p30 H.264 clips of 3 s, each of one colour, the clips with
# their frame number in ten white squares along the top (bit k at x = 160 k).
media=$work/media
mkdir -p "$media"
ffmpeg -loglevel error -nostdin -y -f lavfi -i color=c=red:s=1920x1080 -frames:v 1 "$media/a.png"
ffmpeg -loglevel error -nostdin -y -f lavfi -i color=c=yellow:s=1920x1080 -frames:v 1 "$media/b.png"
bits=""
for k in $(seq 0 9); do
  bits+="${bits:+,}drawbox=x=$((k * 160)):y=0:w=160:h=160:color=black:t=fill"
  bits+=",drawbox=x=$((k * 160)):y=0:w=160:h=160:color=white:t=fill:enable='mod(floor(n/$((1 << k))),2)'"
done
for clip in "1 green" "2 blue"; do
  set -- $clip
  ffmpeg -loglevel error -nostdin -y -f lavfi -i "color=c=$2:s=1920x1080:r=30:d=3" -vf "$bits" \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p "$media/clip$1.mp4"
done
cat >"$media/playlist.json" <<'JSON'
{"items": [{"id": "a", "fileName": "a.png", "duration": 2},
  {"id": "c1", "fileName": "clip1.mp4", "type": "video"}, {"id": "c2", "fileName": "clip2.mp4", "type": "video"},
  {"id": "b", "fileName": "b.png", "duration": 3}]}
JSON

cat >"$media/cost.json" <<'JSON'
{"items": [{"id": "p", "fileName": "a.png", "duration": 3},
  {"id": "c1", "fileName": "clip1.mp4", "type": "video"}, {"id": "c2", "fileName": "clip2.mp4", "type": "video"},
  {"id": "c1", "fileName": "clip1.mp4", "type": "video"}, {"id": "c2", "fileName": "clip2.mp4", "type": "video"},
  {"id": "c1", "fileName": "clip1.mp4", "type": "video"}, {"id": "c2", "fileName": "clip2.mp4", "type": "video"},
  {"id": "c1", "fileName": "clip1.mp4", "type": "video"}, {"id": "c2", "fileName": "clip2.mp4", "type": "video"}]}
JSON

# Makes the sandbox's directories and starts Xvfb on `display` in it, waiting for its socket.
start_xvfb() {
  local sandbox=$1 display=$2
  mkdir -p "$sandbox/tmp" "$sandbox/etc" "$sandbox/home"
  chmod 1777 "$sandbox/tmp"
  env -i PATH=/usr/bin:/bin:/usr/sbin:/sbin HOME="$sandbox/home" \
    /bin/sh "$here/../scripts/sandbox_exec.sh" "$sandbox" Xvfb ":$display" -screen 0 1920x1080x24 -nolisten tcp \
    >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -S "$sandbox/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
}

# Starts Xvfb on `display` and the player on `playlist` in `mode` inside `sandbox`; sets `pid`.
start_player() {
  local sandbox=$1 display=$2 mode=$3 playlist=$4
  start_xvfb "$sandbox" "$display"
  echo '{}' >"$sandbox/etc/config.json"
  local embed=()
  [ "$mode" = embedded ] && embed=(ORVANTA_DISPLAY_EMBED_VIDEO=1)
  env -i PATH=/usr/bin:/bin:/usr/sbin:/sbin HOME="$sandbox/home" DISPLAY=":$display" "${embed[@]}" \
    ORVANTA_DISPLAY_MPV_HWDEC=no ORVANTA_DISPLAY_MPV_VO=x11 ORVANTA_DISPLAY_CMD_SOCKET=/tmp/cmd.sock \
    /bin/sh "$here/../scripts/sandbox_exec.sh" "$sandbox" "$player" -dir "$media" -playlist "$playlist" \
    </dev/null >"$sandbox/stdout" 2>"$sandbox/stderr" &
  pid=$!
  pids+=($pid)
}

stop_player() {
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  kill "${pids[0]}" 2>/dev/null || true
  wait 2>/dev/null || true
  pids=()
}

# CPU ticks of process $1: its own, then its children's (those reaped and those still running).
cpu_ticks() {
  local own reaped live=0 child
  read -r own reaped < <(awk '{print $14 + $15, $16 + $17}' "/proc/$1/stat")
  for child in $(pgrep -P "$1"); do live=$((live + $(awk '{print $14 + $15}' "/proc/$child/stat" 2>/dev/null || echo 0))); done
  echo "$own $((reaped + live))"
}

# mpv alone on the cost playlist's clips, drawing with GL (`--vo=gpu`) into an X window as the
# default mode's mpv does on a panel with `ORVANTA_DISPLAY_MPV_VO=gpu` (there over DRM, which Xvfb
# has not): the comparison for the embedded mode's CPU. Sets `pid`.
start_mpv_gpu() {
  local sandbox=$1 display=$2
  start_xvfb "$sandbox" "$display"
  env -i PATH=/usr/bin:/bin:/usr/sbin:/sbin HOME="$sandbox/home" DISPLAY=":$display" \
    /bin/sh "$here/../scripts/sandbox_exec.sh" "$sandbox" mpv --no-config --really-quiet --vo=gpu \
    --gpu-context=x11egl --hwdec=no --no-audio --fs --loop-playlist=inf "$media/clip1.mp4" "$media/clip2.mp4" \
    </dev/null >"$sandbox/stdout" 2>"$sandbox/stderr" &
  pid=$!
  pids+=($pid)
}

# One player run in `mode` on the cost playlist (or mpv alone for "mpv-gpu"): prints the player's CPU and its children's in %
# of a core while the clips play, its RSS before the first video and its peak RSS, in MiB.
cost_once() {
  local sandbox=$1 display=$2 mode=$3 window=18
  local player_pid="" name=orvanta-display pattern="-playlist $media/cost.json"
  if [ "$mode" = mpv-gpu ]; then
    start_mpv_gpu "$sandbox" "$display"
    name=mpv pattern="--gpu-context=x11egl --hwdec=no --no-audio --fs --loop-playlist=inf $media/clip1.mp4"
    sleep 1
  else
    start_player "$sandbox" "$display" "$mode" "$media/cost.json"
    for _ in $(seq 200); do
      grep -q "Command-Socket lauscht" "$sandbox/stderr" 2>/dev/null && break
      sleep 0.05
    done
  fi
  for p in $(pgrep -f -- "$pattern"); do
    [ "$(cat "/proc/$p/comm" 2>/dev/null)" = "$name" ] && player_pid=$p
  done
  sleep 0.5  # the picture is on screen; the first clip opens a second before its end
  local rss_start
  rss_start=$(awk '/^VmRSS/ {print $2}' "/proc/$player_pid/status")
  sleep 3.5  # into the clips
  local before after tck
  before=$(cpu_ticks "$player_pid")
  sleep "$window"
  after=$(cpu_ticks "$player_pid")
  local rss_peak
  rss_peak=$(awk '/^VmHWM/ {print $2}' "/proc/$player_pid/status")
  tck=$(getconf CLK_TCK)
  stop_player
  python3 -c "
b = [int(x) for x in '$before'.split()]; a = [int(x) for x in '$after'.split()]
share = lambda k: 100.0 * (a[k] - b[k]) / $tck / $window
print('%.1f %.1f %.0f %.0f' % (share(0), share(1), $rss_start / 1024, $rss_peak / 1024))"
}

# One player run in `mode`: grabs `loops` rounds of the playlist after the first, prints the figures.
run_once() {
  local sandbox=$1 display=$2 mode=$3 loops=3
  start_player "$sandbox" "$display" "$mode" "$media/playlist.json"
  sleep "$seconds_per_loop"  # the first round: start-up and the first decodes
  # Grabbed small (the colours and the squares survive 48 x 27), as raw RGB on a pipe.
  env -i PATH=/usr/bin:/bin HOME="$sandbox/home" DISPLAY=":$display" \
    /bin/sh "$here/../scripts/sandbox_exec.sh" "$sandbox" ffmpeg -loglevel error -nostdin -f x11grab -framerate 60 \
    -video_size 1920x1080 -i ":$display" -t $((seconds_per_loop * loops)) -vf scale=48:27:flags=area \
    -f rawvideo -pix_fmt rgb24 - 2>"$sandbox/grab.err" | python3 "$here/video_seams.py" 48 27 $((seconds_per_loop * loops))
  stop_player
}

echo "each line: frames of none of the items at picture -> video | video -> video | video -> picture;"
echo "  clip frames shown / clip frames played; frames grabbed per second"
results=$work/results
display=70
for i in $(seq "$runs"); do
  for mode in $modes; do
    display=$((display + 1))
    line=$(run_once "$work/run$i-$mode" "$display" "$mode")
    echo "$mode $line" >>"$results"
    printf '%-3s %-9s %s\n' "$i" "$mode" "$line"
  done
done
python3 "$here/video_seams.py" --medians "$results"

echo
echo "each line: player CPU | its children's (mpv) CPU, % of a core while clips play;"
echo "  RSS before the first video | peak RSS, MiB"
costs=$work/costs
cost_modes=$modes
[[ " $modes " == *" embedded "* ]] && cost_modes+=" mpv-gpu"
for i in $(seq "$runs"); do
  for mode in $cost_modes; do
    display=$((display + 1))
    line=$(cost_once "$work/cost$i-$mode" "$display" "$mode")
    echo "$mode $line" >>"$costs"
    printf '%-3s %-9s %s\n' "$i" "$mode" "$line"
  done
done
python3 - "$costs" <<'PY'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    mode, *values = line.split()
    rows.setdefault(mode, []).append([float(v) for v in values])
names = ["player CPU % while clips play", "children's (mpv) CPU %", "RSS before the first video MiB", "peak RSS MiB"]
print("\nmedians (min..max):")
medians = {}
for mode, values in rows.items():
    print(mode)
    medians[mode] = [statistics.median(v[k] for v in values) for k in range(len(names))]
    for k, name in enumerate(names):
        column = [v[k] for v in values]
        print("  %-38s %.1f (%.1f..%.1f)" % (name, medians[mode][k], min(column), max(column)))
if "embedded" in medians:
    e = medians["embedded"]
    if "default" in medians:
        d = medians["default"]
        print("embedded player CPU / default mode's mpv CPU (vo=x11): %.2f" % (e[0] / d[1] if d[1] else float("nan")))
        print("embedded peak RSS - the default mode's RSS before the first video: %.0f MiB" % (e[3] - d[2]))
    if "mpv-gpu" in medians:
        g = medians["mpv-gpu"]
        print("embedded player CPU / mpv's own CPU with vo=gpu: %.2f" % (e[0] / g[0] if g[0] else float("nan")))
    print("embedded peak RSS - its RSS before the first video: %.0f MiB" % (e[3] - e[2]))
PY
