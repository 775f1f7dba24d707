#!/usr/bin/env bash
# Four figures of the real player under hostile or heavy input, for one or two builds side by
# side in one run (runs alternating between them), with SDL's offscreen video driver:
#   gif     peak RSS (VmHWM at "Start Slideshow-Loop") of a list holding a 36-byte GIF whose
#           logical screen is 1 x 1, with a stray byte before a frame declared N x N, beside a
#           good picture; against the same list without the GIF. N = 8192, 16384, 40000.
#   stop    SIGTERM during the start-up decode of 5,000 items (5,000 names of one 4000 x 3000
#           JPEG, so every item is decoded): the time from the signal to the end of the process,
#           and its exit status; a run still going 60 s after the signal is killed.
#   repeat  start-up of 5,000 items of one 4000 x 3000 JPEG against a one-item list of it:
#           exec -> "Start Slideshow-Loop" (the first picture on screen), and the CPU used by then;
#           -1 ms for a run cut off after 240 s, with its CPU by then.
#   agent   the end of a run whose playback agent listens but never accepts, after 1-second
#           items have ended for a while: the time from SIGTERM to the end of the process; then
#           the same without an agent. These runs draw on Xvfb (SDL's x11 driver): with the
#           offscreen driver nothing presents a frame, so llvmpipe rasterises every frame the run
#           drew only when the renderer is destroyed, and the exit measures that backlog.
#
# Usage: bench/robustness.sh BUILD_DIR [BASE_BUILD_DIR] [RUNS] [FIGURES]
#   BUILD_DIR (and BASE_BUILD_DIR) hold orvanta-display; BUILD_DIR also holds bench/make_jpegs.
#   RUNS defaults to 3; FIGURES is a list of the names above, all four by default. The start-up
#   of 5,000 items takes minutes on a build that decodes every item: "repeat" runs such a build
#   once whatever RUNS says.
#
# Needs root: every run is in its own mount namespace (scripts/sandbox_exec.sh), with fresh
# directories from the build tree over /tmp and /etc/orvanta-display, and the whole bench in a
# network namespace of its own (Xvfb's abstract socket stays private).
set -euo pipefail
. "$(dirname "$0")/bench_lib.sh"

require_args 1 4 "BUILD_DIR [BASE_BUILD_DIR] [RUNS] [FIGURES]" "$@"
run_in_own_netns "$@"
build=$(cd "$1" && pwd)
base=${2:+$(cd "$2" && pwd)}
runs=${3:-3}
figures=${4:-gif stop repeat agent}
make_jpegs=$build/bench/make_jpegs
sandbox_exec=$(cd "$(dirname "$0")/../scripts" && pwd)/sandbox_exec.sh
limit_seconds=600
items=5000

builds=("$build")
[ -n "$base" ] && builds=("$base" "$build")
for b in "${builds[@]}"; do
  [ -x "$b/orvanta-display" ] || { echo "no player at $b/orvanta-display" >&2; exit 1; }
done

work=$(mktemp -d "$build/bench/robustness.XXXXXX")
agent_pid=""
xvfb_pid=""
cleanup() {
  [ -n "$agent_pid" ] && kill "$agent_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

media=$work/media
mkdir -p "$media"
if [ ! -f "$media/picture-01.jpg" ]; then
  [ -x "$make_jpegs" ] || { echo "no $make_jpegs (build the make_jpegs target)" >&2; exit 1; }
  "$make_jpegs" "$media" 2 >/dev/null
fi
# Many names of one picture: each is a file of its own to the player, so each is decoded.
mkdir -p "$media/names"
for i in $(seq 1 $items); do ln -f "$media/picture-01.jpg" "$media/names/$i.jpg"; done

# The 36-byte GIF: GIF89a, a 1 x 1 screen with two colours, a stray byte, a frame of $1 x $1 with
# LZW code size 2 and one data block, the trailer.
write_gif() {
  local side=$1 lo hi
  lo=$(printf '\\x%02x' $((side & 255)))
  hi=$(printf '\\x%02x' $((side >> 8)))
  printf "GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff\x00,\x00\x00\x00\x00$lo$hi$lo$hi\x00\x02\x02\x4c\x01\x00;" \
    >"$2"
  [ "$(stat -c %s "$2")" = 36 ] || { echo "GIF of $(stat -c %s "$2") bytes" >&2; exit 1; }
}
for side in 8192 16384 40000; do write_gif "$side" "$media/huge-$side.gif"; done

# Writes a playlist of the given file names (every item 10 s, or $duration).
playlist() {
  local out=$1 duration=${duration:-10} first=1
  shift
  {
    printf '{"type":"bench","duration":%d,"items":[' "$duration"
    for name in "$@"; do
      [ $first = 1 ] || printf ','
      first=0
      printf '{"id":"id-%s","fileName":"%s","type":"image","duration":%d}' "${name//\//-}" "$name" "$duration"
    done
    printf ']}\n'
  } >"$out"
}

status_kib() { awk -v key="$1:" '$1 == key { print $2 }' "/proc/$2/status" 2>/dev/null || true; }
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Starts the player of build $1 on playlist $2 in sandbox $3 with extra environment "$@"; sets pid.
start_player() {
  local player=$1/orvanta-display list=$2 sandbox=$3
  shift 3
  rm -rf "$sandbox"
  mkdir -p "$sandbox/tmp" "$sandbox/etc" "$sandbox/home"
  chmod 1777 "$sandbox/tmp"
  env -i PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin HOME="$sandbox/home" SDL_VIDEODRIVER=offscreen \
    ORVANTA_DISPLAY_DEBUG=1 EXEC_STAMP="$sandbox/exec-ns" "$@" /bin/sh "$sandbox_exec" "$sandbox" \
    "$player" -dir "$media" -playlist "$list" </dev/null >"$sandbox/stdout" 2>"$sandbox/stderr" &
  pid=$!
}

# Starts Xvfb :7 at 1920 x 1080 in a sandbox of its own; sets xvfb_pid.
start_xvfb() {
  local root=$work/xvfb
  mkdir -p "$root/tmp" "$root/etc"
  chmod 1777 "$root/tmp"
  env -i PATH=/usr/bin:/bin:/usr/sbin:/sbin /bin/sh "$sandbox_exec" "$root" \
    Xvfb :7 -screen 0 1920x1080x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 1 100); do
    [ -S "$root/tmp/.X11-unix/X7" ] && return 0
    sleep 0.1
  done
  echo "Xvfb did not start" >&2
  exit 1
}

# Waits until the debug log of sandbox $1 holds $2, or the player $pid ended; false then.
wait_for_debug() {
  local deadline=$(( $(date +%s) + limit_seconds ))
  while [ "$(date +%s)" -lt "$deadline" ] && kill -0 "$pid" 2>/dev/null; do
    grep -q "$2" "$1/tmp/quovix-debug.log" 2>/dev/null && return 0
    sleep 0.01
  done
  return 1
}

# Sends SIGTERM to $pid and sets stop_ms (signal -> end) and stop_status once it has ended; one
# still running after $stop_limit seconds (default 60) is killed, and stop_status is then "killed".
stop_and_time() {
  local t0 t1 deadline
  stop_status=0
  t0=$(date +%s%N)
  kill -TERM "$pid"
  deadline=$(( $(date +%s) + ${stop_limit:-60} ))
  while kill -0 "$pid" 2>/dev/null && [ "$(date +%s)" -lt "$deadline" ]; do sleep 0.005; done
  if kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid"
    stop_status=killed
  fi
  wait "$pid" || [ "$stop_status" = killed ] || stop_status=$?
  t1=$(date +%s%N)
  stop_ms=$(( (t1 - t0) / 1000000 ))
}

# Prints "wall_ms cpu_ms peak_kib" at "Start Slideshow-Loop" of build $1 on playlist $2; a run
# that has not got there after $3 seconds (default $limit_seconds) prints "-1 cpu_ms peak_kib"
# as of then.
startup_figures() {
  local sandbox=$work/run
  start_player "$1" "$2" "$sandbox"
  if ! limit_seconds=${3:-$limit_seconds} wait_for_debug "$sandbox" "Start Slideshow-Loop"; then
    local cpu peak
    cpu=$(cpu_ms "$pid")
    peak=$(status_kib VmHWM "$pid")
    stop_limit=1 stop_and_time
    echo "-1 $cpu $peak"
    return 0
  fi
  local now cpu peak
  now=$(date +%s%N)
  cpu=$(cpu_ms "$pid")
  peak=$(status_kib VmHWM "$pid")
  stop_and_time
  echo "$(( (now - $(cat "$sandbox/exec-ns")) / 1000000 )) $cpu $peak"
}

name_of() { if [ "$1" = "$build" ]; then echo new; else echo base; fi; }

figure_gif() {
  echo "== gif: peak RSS at the first picture, a 36-byte GIF beside one 4000 x 3000 JPEG"
  playlist "$work/plain.json" picture-02.jpg
  for side in 8192 16384 40000; do playlist "$work/gif-$side.json" "huge-$side.gif" picture-02.jpg; done
  local results=$work/gif-results
  : >"$results"
  for i in $(seq 1 "$runs"); do
    for b in "${builds[@]}"; do
      for list in plain gif-8192 gif-16384 gif-40000; do
        read -r _ _ peak < <(startup_figures "$b" "$work/$list.json")
        echo "$(name_of "$b") $list $peak" >>"$results"
      done
    done
  done
  for b in "${builds[@]}"; do
    local who plain
    who=$(name_of "$b")
    plain=$(awk -v w="$who" '$1 == w && $2 == "plain" { print $3 }' "$results" | median)
    printf '%-4s without the GIF: %6d MiB\n' "$who" $((${plain%.*} / 1024))
    for side in 8192 16384 40000; do
      local peak
      peak=$(awk -v w="$who" -v l="gif-$side" '$1 == w && $2 == l { print $3 }' "$results" | median)
      printf '%-4s GIF %5d^2:     %6d MiB (%+d MiB)\n' "$who" "$side" $((${peak%.*} / 1024)) \
        $(( (${peak%.*} - ${plain%.*}) / 1024 ))
    done
  done
}

figure_stop() {
  echo "== stop: SIGTERM during the start-up decode of $items items (every one decoded)"
  local names=()
  for i in $(seq 1 $items); do names+=("names/$i.jpg"); done
  playlist "$work/names.json" "${names[@]}"
  for b in "${builds[@]}"; do
    local all=()
    for i in $(seq 1 "$runs"); do
      local sandbox=$work/run
      start_player "$b" "$work/names.json" "$sandbox"
      wait_for_debug "$sandbox" "Bild dekodiert" || { echo "no decode seen" >&2; return 1; }
      sleep 1
      stop_and_time
      local loaded
      loaded=$(grep -c "Bild geladen" "$sandbox/stderr" || true)
      printf '%-4s run %d: %6d ms from SIGTERM to exit, status %s, %d of %d items loaded, "Slideshow beendet": %s\n' \
        "$(name_of "$b")" "$i" "$stop_ms" "$stop_status" "$loaded" "$items" \
        "$(grep -q "Slideshow beendet" "$sandbox/stderr" && echo yes || echo no)"
      all+=("$stop_ms")
    done
    printf '%-4s median: %s ms\n' "$(name_of "$b")" "$(printf '%s\n' "${all[@]}" | median)"
  done
}

figure_repeat() {
  echo "== repeat: start-up of $items items of one 4000 x 3000 JPEG against one item of it"
  local same=()
  for i in $(seq 1 $items); do same+=(picture-01.jpg); done
  playlist "$work/same.json" "${same[@]}"
  playlist "$work/one.json" picture-01.jpg
  for b in "${builds[@]}"; do
    local who n
    who=$(name_of "$b")
    for list in one same; do
      n=$runs
      local wall=() cpu=()
      for i in $(seq 1 "$n"); do
        # A build that decodes every item takes many minutes: one run, cut off after 4.
        read -r ms c _ < <(startup_figures "$b" "$work/$list.json" 240)
        wall+=("$ms")
        cpu+=("$c")
        if [ "$list" = same ] && { [ "$ms" -lt 0 ] || [ "$ms" -gt 20000 ]; }; then break; fi
      done
      printf '%-4s %-4s list: %7s ms to the first picture, CPU %7s ms (%d runs)\n' "$who" "$list" \
        "$(printf '%s\n' "${wall[@]}" | median)" "$(printf '%s\n' "${cpu[@]}" | median)" "${#wall[@]}"
    done
  done
}

figure_agent() {
  echo "== agent: exit while the playback agent listens but never accepts, and without an agent"
  local -A seen_agent=()
  local socket=$work/agent.sock
  python3 - "$socket" <<'EOF' &
import socket, sys, time
listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
listener.bind(sys.argv[1])
listener.listen(0)
filler = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
filler.connect(sys.argv[1])  # takes the backlog: every further connect waits
time.sleep(3600)
EOF
  agent_pid=$!
  start_xvfb
  sleep 0.5
  duration=1 playlist "$work/agent.json" picture-01.jpg picture-02.jpg
  # The same runs without an agent show what the rest of the exit (the display's release) takes.
  for b in "${builds[@]}" "${builds[@]}"; do
    local all=() with=ORVANTA_DISPLAY_PLAYBACK_SOCKET="$socket" label=agent
    if [ "${seen_agent[$b]:-}" = 1 ]; then with=UNUSED=1; label="no agent"; fi
    seen_agent[$b]=1
    for i in $(seq 1 "$runs"); do
      local sandbox=$work/run
      start_player "$b" "$work/agent.json" "$sandbox" "$with" SDL_VIDEODRIVER=x11 DISPLAY=:7
      wait_for_debug "$sandbox" "Start Slideshow-Loop" || { echo "no start" >&2; return 1; }
      # Several items end and their reports wait behind the stalled one.
      sleep 4.5
      stop_and_time
      printf '%-4s %-8s run %d: %5d ms from SIGTERM to exit, status %s, %s\n' "$(name_of "$b")" "$label" "$i" "$stop_ms" \
        "$stop_status" "$(grep -o "Berichte bei Ende.*" "$sandbox/stderr" || echo "no report summary")"
      all+=("$stop_ms")
    done
    printf '%-4s %-8s median: %s ms\n' "$(name_of "$b")" "$label" "$(printf '%s\n' "${all[@]}" | median)"
  done
  kill "$agent_pid" 2>/dev/null || true
  agent_pid=""
}

for b in "${builds[@]}"; do echo "$(name_of "$b"): $b/orvanta-display"; done
for figure in $figures; do "figure_$figure"; done
