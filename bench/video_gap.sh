#!/usr/bin/env bash
# The player's own share of the hand-over gaps around videos, with a fake mpv that stamps its
# start and end: mpv exit -> next mpv start between two consecutive videos, and image end ->
# mpv start. The image end is taken when the playback agent receives the image's report (sent
# as the item ends). The fake's own start-up (sh + date) is measured alone and subtracted.
# Figures only.
#
# Usage: bench/video_gap.sh BUILD_DIR [SECONDS]   (needs root: private mount namespace)
set -euo pipefail

build=$(cd "${1:?usage: $0 BUILD_DIR [SECONDS]}" && pwd)
seconds=${2:-30}
player=$build/orvanta-display
work=$(mktemp -d "$build/bench/video-gap.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tmp" "$work/etc" "$work/home" "$work/bin" "$work/media" "$work/overlay/upper" "$work/overlay/work"
chmod 1777 "$work/tmp"

# The fake mpv: "start NS" at exec, plays 0.5 s, "end NS" just before it exits.
cat >"$work/bin/mpv" <<FAKE
#!/bin/sh
echo "start \$(date +%s%N)" >> "$work/stamps"
sleep 0.5
echo "end \$(date +%s%N)" >> "$work/stamps"
FAKE
chmod 755 "$work/bin/mpv"

# A one-pixel picture and the playlist: image (1 s), three videos, image (1 s).
python3 - "$work/media/p.png" <<'PY'
import sys, zlib, struct
def chunk(t, d): return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xffffffff)
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0)) \
    + chunk(b"IDAT", zlib.compress(b"\x00\x80\x80\x80")) + chunk(b"IEND", b"")
open(sys.argv[1], "wb").write(png)
PY
cat >"$work/media/playlist.json" <<'JSON'
{"duration": 1, "items": [{"id": "img-a", "fileName": "p.png"},
  {"id": "v1", "fileName": "v1.mp4", "type": "video"}, {"id": "v2", "fileName": "v2.mp4", "type": "video"},
  {"id": "v3", "fileName": "v3.mp4", "type": "video"}, {"id": "img-b", "fileName": "p.png"}]}
JSON

# The playback agent: records the arrival time of every report.
python3 - "$work/tmp/agent.sock" "$work/reports" <<'PY' &
import socket, sys, time, os
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM); s.bind(sys.argv[1]); s.listen(16)
os.chmod(sys.argv[1], 0o666)
with open(sys.argv[2], "a", buffering=1) as out:
    while True:
        c, _ = s.accept(); data = c.recv(4096); c.close()
        out.write("%d %s\n" % (time.time_ns(), data.decode().strip()))
PY
agent=$!
trap 'kill $agent 2>/dev/null || true; rm -rf "$work"' EXIT

env -i PATH="$work/bin:/usr/bin:/bin:/usr/sbin:/sbin" HOME="$work/home" SDL_VIDEODRIVER=offscreen \
  ${RENDER_DRIVER:+SDL_RENDER_DRIVER=$RENDER_DRIVER} ORVANTA_DISPLAY_MPV_VO=null ORVANTA_DISPLAY_CMD_SOCKET=/tmp/cmd.sock ORVANTA_DISPLAY_PLAYBACK_SOCKET=/tmp/agent.sock \
  /bin/sh "$(dirname "$0")/../scripts/sandbox_exec.sh" "$work" "$player" -dir "$work/media" -playlist "$work/media/playlist.json" \
  </dev/null >"$work/stdout" 2>"$work/stderr" &
pid=$!
sleep "$seconds"
kill -TERM "$pid"; wait "$pid" || true

# The fake's own start-up: exec of sh and the first date, alone.
baseline=$(for _ in $(seq 21); do b=$(date +%s%N); a=$(sh -c 'date +%s%N'); echo $(( (a - b) / 1000 )); done | sort -n | sed -n 11p)

python3 - "$work/stamps" "$work/reports" "$baseline" <<'PY'
import sys, json, statistics
stamps = [l.split() for l in open(sys.argv[1])]
reports = [(int(l.split(" ", 1)[0]), json.loads(l.split(" ", 1)[1])["fileId"]) for l in open(sys.argv[2])]
base = int(sys.argv[3]) / 1000.0
starts = [int(v) for k, v in stamps if k == "start"]; ends = [int(v) for k, v in stamps if k == "end"]
# Consecutive videos: an end followed by the next start within the same video run (v1->v2, v2->v3).
between, after_image = [], []
for i in range(len(ends)):
    if i + 1 < len(starts):
        gap = (starts[i + 1] - ends[i]) / 1e6
        if gap < 500: between.append(gap)
for t, fid in reports:
    if fid == "img-b" or fid == "img-a":
        nxt = [s for s in starts if s > t]
        if fid == "img-a" and nxt: after_image.append((nxt[0] - t) / 1e6)
def show(name, xs):
    if not xs: print(name, "no samples"); return
    m = statistics.median(xs)
    print("%s: median %.1f ms over %d (fake's own start %.1f ms, player's share %.1f ms)" % (name, m, len(xs), base, m - base))
show("video -> video (mpv exit -> next mpv start)", between)
show("image end -> mpv start", after_image)
PY
