#!/usr/bin/env bash
# What the panel shows at the seams between pictures and videos: the player loops picture A →
# clip 1 → clip 2 → picture B under Xvfb at 1920 x 1080 with software decoding, while ffmpeg
# grabs the screen at 60 frames/s (x11grab). Every grabbed frame is classified by the item it
# shows (each has a colour of its own) and, for the clips, by the frame number burnt into them
# as ten binary squares. Prints per run the frames that show none of the items (black, the
# console, anything else) at picture → video, video → video and video → picture, and the clip
# frames shown ÷ the frames in the clips. Runs alternate between the modes, medians of RUNS.
# Figures only.
#
# Usage: bench/video_seams.sh BUILD_DIR [RUNS [MODES]]   (RUNS defaults to 3, MODES to "default";
#   "embedded" switches ORVANTA_DISPLAY_EMBED_VIDEO on)
# Needs root: the player, Xvfb and the grabber run in the sandbox script's mount namespace.
set -euo pipefail
. "$(dirname "$0")/bench_lib.sh"

require_args 1 3 "BUILD_DIR [RUNS [MODES]]" "$@"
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

# One player run in `mode`: grabs `loops` rounds of the playlist after the first, prints the figures.
run_once() {
  local sandbox=$1 display=$2 mode=$3 loops=3
  mkdir -p "$sandbox/tmp" "$sandbox/etc" "$sandbox/home"
  chmod 1777 "$sandbox/tmp"
  echo '{}' >"$sandbox/etc/config.json"
  local embed=()
  [ "$mode" = embedded ] && embed=(ORVANTA_DISPLAY_EMBED_VIDEO=1)
  env -i PATH=/usr/bin:/bin:/usr/sbin:/sbin HOME="$sandbox/home" \
    /bin/sh "$here/../scripts/sandbox_exec.sh" "$sandbox" Xvfb ":$display" -screen 0 1920x1080x24 -nolisten tcp \
    >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -S "$sandbox/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
  env -i PATH=/usr/bin:/bin:/usr/sbin:/sbin HOME="$sandbox/home" DISPLAY=":$display" "${embed[@]}" \
    ORVANTA_DISPLAY_MPV_HWDEC=no ORVANTA_DISPLAY_MPV_VO=x11 ORVANTA_DISPLAY_CMD_SOCKET=/tmp/cmd.sock \
    /bin/sh "$here/../scripts/sandbox_exec.sh" "$sandbox" "$player" -dir "$media" -playlist "$media/playlist.json" \
    </dev/null >"$sandbox/stdout" 2>"$sandbox/stderr" &
  local pid=$!
  pids+=($pid)
  sleep "$seconds_per_loop"  # the first round: start-up and the first decodes
  # Grabbed small (the colours and the squares survive 48 x 27), as raw RGB on a pipe.
  env -i PATH=/usr/bin:/bin HOME="$sandbox/home" DISPLAY=":$display" \
    /bin/sh "$here/../scripts/sandbox_exec.sh" "$sandbox" ffmpeg -loglevel error -nostdin -f x11grab -framerate 60 \
    -video_size 1920x1080 -i ":$display" -t $((seconds_per_loop * loops)) -vf scale=48:27:flags=area \
    -f rawvideo -pix_fmt rgb24 - 2>"$sandbox/grab.err" | python3 "$here/video_seams.py" 48 27 $((seconds_per_loop * loops))
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  kill "${pids[0]}" 2>/dev/null || true
  wait 2>/dev/null || true
  pids=()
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
