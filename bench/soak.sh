#!/usr/bin/env bash
# Soak of the real player under hostile and heavy local and network traffic, while it plays
# 20 pictures and one short video (items of 1 s) on a 1920 x 1080 Xvfb screen with the screen
# stream active and debugging off. bench/soak.py drives the load and checks the results:
#   - 10 000 command-socket lines over 50 connections and 1 000 "reload_playlist" requests;
#   - 1 000 HTTP requests to port 8080, mixed with 200 idle connections and 20 bodies over
#     the limit;
#   - a playback agent that stops accepting for a minute (30 s gone, then 30 s listening
#     without accepting) and then comes back;
#   - probes every second: the command socket accepts and GET /sdp answers.
# The first minute carries a tenth of every load at the same concurrency, so that first use
# (code paged in, library pools, allocator arenas) is behind the starting figures.
# It prints the figures and exits non-zero when a result is missed. Every loop is bounded in
# count and time; the whole run takes about four minutes.
#
# Usage: bench/soak.sh BUILD_DIR
#   BUILD_DIR holds orvanta-display. SOAK_PHASES (commands,reloads,http,agent by default) picks
#   the load phases, to find which one a figure comes from; "idle" waits as long as the agent's
#   outage with no load. SOAK_ROUNDS (1) repeats the load, with figures after each round, to tell
#   a one-off first use from a steady growth. SOAK_TRIM=1 has the player give free heap back
#   (malloc_trim, through gdb) before each reading; SOAK_WARMUP=0 leaves out the first minute's
#   load, for the cold reading; SOAK_STACKS=1 writes every thread's stack
#   beside the sandbox when the thread count differs.
#
# Needs root: the soak runs in a network namespace of its own (port 8080 on its loopback only)
# and the player and Xvfb in a mount namespace with build-tree directories over /tmp and
# /etc/orvanta-display. Needs Xvfb, ffmpeg and mpv.
set -euo pipefail
. "$(dirname "$0")/bench_lib.sh"

require_args 1 1 "BUILD_DIR" "$@"
run_in_own_netns "$@"
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
player=$build/orvanta-display
[ -x "$player" ] || { echo "no player at $player (build the orvanta-display target)" >&2; exit 1; }
for tool in Xvfb ffmpeg mpv; do
  command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 1; }
done

ip link set lo up
mkdir -p "$build/bench"
sandbox=$(mktemp -d "$build/bench/soak.XXXXXX")
xvfb=
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$sandbox"
}
trap cleanup EXIT

mkdir -p "$sandbox/tmp" "$sandbox/etc" "$sandbox/home" "$sandbox/media"
chmod 1777 "$sandbox/tmp"
echo '{}' >"$sandbox/etc/config.json"
# 1280 x 720 pictures: all of them fit in the default picture and texture budgets, so from the
# first round on no picture is decoded or uploaded again and RSS stays put.
for i in $(seq -w 1 20); do
  ffmpeg -loglevel error -y -f lavfi -i "testsrc2=size=1280x720:rate=1" -vf "hue=h=$((10#$i * 18))" \
    -frames:v 1 -q:v 3 "$sandbox/media/p$i.jpg"
done
ffmpeg -loglevel error -y -f lavfi -i testsrc=duration=1:size=320x240:rate=10 -pix_fmt yuv420p \
  "$sandbox/media/clip.mp4"

# Xvfb gets a sandbox of its own that shares the player's /tmp, where its socket lies.
display=77
mkdir -p "$sandbox/xvfb/etc"
ln -s ../tmp "$sandbox/xvfb/tmp"
env -i PATH=/usr/bin:/bin:/usr/sbin:/sbin HOME="$sandbox/home" \
  /bin/sh "$here/../scripts/sandbox_exec.sh" "$sandbox/xvfb" Xvfb ":$display" -screen 0 1920x1080x24 -nolisten tcp \
  >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -S "$sandbox/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done

SOAK_PHASES=${SOAK_PHASES-commands,reloads,http,agent} SOAK_ROUNDS=${SOAK_ROUNDS:-1} \
  SOAK_TRIM=${SOAK_TRIM:-} SOAK_STACKS=${SOAK_STACKS:-} python3 "$here/soak.py" --sandbox "$sandbox" -- \
  env -i PATH=/usr/bin:/bin:/usr/sbin:/sbin HOME="$sandbox/home" DISPLAY=":$display" \
  ORVANTA_DISPLAY_CMD_SOCKET=/tmp/cmd.sock ORVANTA_DISPLAY_PLAYBACK_SOCKET=/tmp/agent.sock \
  ORVANTA_DISPLAY_MPV_VO=null GST_REGISTRY="$build/bench/gst-registry.bin" \
  /bin/sh "$here/../scripts/sandbox_exec.sh" "$sandbox" "$player" \
  -dir "$sandbox/media" -playlist "$sandbox/media/playlist.json"
