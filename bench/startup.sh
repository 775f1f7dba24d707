#!/usr/bin/env bash
# End-to-end start-up of the real player on the benchmark playlist (20 JPEGs of 4000 x 3000) with
# SDL's offscreen video driver: the time from the exec of the player to its "Start Slideshow-Loop"
# debug line, and its peak resident memory (VmHWM) and current resident memory (VmRSS) at that
# moment. Runs it RUNS times (default 5) and prints every run and the medians. Figures only.
#
# Usage: bench/startup.sh BUILD_DIR [RUNS]
#   BUILD_DIR holds orvanta-display and bench/make_jpegs; the pictures are written to
#   BUILD_DIR/bench/jpegs when missing ($ORVANTA_BENCH_JPEGS overrides the directory).
#   RENDER_DRIVER=software (or opengl, ...) picks SDL's renderer; unset, SDL chooses.
#
# Needs root: every run is in its own mount namespace (unshare -m) with fresh directories from
# the build tree over /tmp and /etc/orvanta-display, and /dev/null over the consoles, so the
# machine's /tmp, /etc and console are never touched.
set -euo pipefail
. "$(dirname "$0")/bench_lib.sh"

require_args 1 2 "BUILD_DIR [RUNS]" "$@"
build=$(cd "$1" && pwd)
runs=${2:-5}
player=$build/orvanta-display
make_jpegs=$build/bench/make_jpegs
pictures=${ORVANTA_BENCH_JPEGS:-$build/bench/jpegs}
count=20
limit_seconds=120

[ -x "$player" ] || { echo "no player at $player (build the orvanta-display target)" >&2; exit 1; }
if [ ! -f "$pictures/picture-$count.jpg" ]; then
  [ -x "$make_jpegs" ] || { echo "no $make_jpegs (build the make_jpegs target)" >&2; exit 1; }
  "$make_jpegs" "$pictures" >/dev/null
fi

work=$(mktemp -d "$build/bench/startup.XXXXXX")
trap 'rm -rf "$work"' EXIT

playlist=$work/playlist.json
{
  printf '{"type":"bench","duration":10,"items":['
  for i in $(seq 1 $count); do
    [ "$i" -gt 1 ] && printf ','
    printf '{"id":"pic-%02d","fileName":"picture-%02d.jpg","type":"image","order":%d,"duration":10}' "$i" "$i" "$i"
  done
  printf ']}\n'
} >"$playlist"

sandbox_exec=$(dirname "$0")/../scripts/sandbox_exec.sh

status_kib() { awk -v key="$1:" '$1 == key { print $2 }' "/proc/$2/status" 2>/dev/null || true; }

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# One run; prints "wall_ms cpu_ms peak_kib rss_kib".
run_once() {
  local sandbox=$1
  mkdir -p "$sandbox/tmp" "$sandbox/etc" "$sandbox/home"
  chmod 1777 "$sandbox/tmp"
  local -a env=(PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin HOME="$sandbox/home" SDL_VIDEODRIVER=offscreen
                ORVANTA_DISPLAY_DEBUG=1 EXEC_STAMP="$sandbox/exec-ns")
  [ -n "${RENDER_DRIVER:-}" ] && env+=(SDL_RENDER_DRIVER="$RENDER_DRIVER")
  env -i "${env[@]}" /bin/sh "$sandbox_exec" "$sandbox" \
    "$player" -dir "$pictures" -playlist "$playlist" </dev/null >"$sandbox/stdout" 2>"$sandbox/stderr" &
  local pid=$! seen=0 now_ns=0 cpu="" peak="" rss=""
  local deadline=$(( $(date +%s) + limit_seconds ))
  while [ "$(date +%s)" -lt "$deadline" ] && kill -0 "$pid" 2>/dev/null; do
    if grep -q "Start Slideshow-Loop" "$sandbox/tmp/quovix-debug.log" 2>/dev/null; then
      now_ns=$(date +%s%N)
      cpu=$(cpu_ms "$pid")
      peak=$(status_kib VmHWM "$pid")
      rss=$(status_kib VmRSS "$pid")
      seen=1
      break
    fi
    sleep 0.01
  done
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  if [ "$seen" != 1 ] || [ ! -s "$sandbox/exec-ns" ]; then
    echo "run failed; player stderr:" >&2
    tail -n 20 "$sandbox/stderr" >&2
    return 1
  fi
  local exec_ns loaded
  exec_ns=$(cat "$sandbox/exec-ns")
  loaded=$(grep -c "Bild geladen" "$sandbox/stderr" || true)
  if [ "$loaded" != "$count" ]; then
    echo "run loaded $loaded of $count pictures; player stderr:" >&2
    tail -n 20 "$sandbox/stderr" >&2
    return 1
  fi
  echo "$(( (now_ns - exec_ns) / 1000000 )) $cpu $peak $rss"
}

echo "player: $player"
echo "pictures: $pictures ($count x 4000x3000 JPEG), renderer: ${RENDER_DRIVER:-default}"
results=$work/results
: >"$results"
for i in $(seq 1 "$runs"); do
  line=$(run_once "$work/run$i")
  read -r ms cpu peak rss <<<"$line"
  printf 'run %d: %6d ms to "Start Slideshow-Loop" (CPU %6d ms), peak RSS %5d MiB, RSS %5d MiB\n' \
    "$i" "$ms" "$cpu" $((peak / 1024)) $((rss / 1024))
  echo "$line" >>"$results"
  rm -rf "$work/run$i"
done
printf 'median of %d: %s ms to "Start Slideshow-Loop" (CPU %s ms), peak RSS %s MiB, RSS %s MiB\n' "$runs" \
  "$(cut -d' ' -f1 "$results" | median)" \
  "$(cut -d' ' -f2 "$results" | median)" \
  "$(cut -d' ' -f3 "$results" | median | awk '{ printf "%d", $1 / 1024 }')" \
  "$(cut -d' ' -f4 "$results" | median | awk '{ printf "%d", $1 / 1024 }')"
