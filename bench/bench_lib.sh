# Shell helpers of the bench scripts; sourced, never run.

# Ends the script with its usage line unless it got MIN to MAX arguments.
# Usage: require_args MIN MAX "ARGUMENTS" "$@"
require_args() {
  local min=$1 max=$2 words=$3
  shift 3
  if [ $# -lt "$min" ] || [ $# -gt "$max" ]; then
    echo "usage: $0 $words" >&2
    exit 2
  fi
}

# With BENCH_CPUS=LIST (taskset's form, "0,1") runs the calling script again, with the same
# arguments, pinned to those CPUs, and everything it starts with it (player, Xvfb, browser,
# grabber; llvmpipe, libvpx and the player size their threads by the CPUs they may use): a
# larger machine then measures as a machine of that many CPUs.
# Usage: pin_to_bench_cpus "$@"
pin_to_bench_cpus() {
  if [ -n "${BENCH_CPUS:-}" ] && [ -z "${BENCH_PINNED:-}" ]; then
    exec env BENCH_PINNED=1 taskset -c "$BENCH_CPUS" "$0" "$@"
  fi
}

# Runs the calling script again, with the same arguments, in a network namespace of its own
# (needs root); returns at once when it is in that namespace already.
# Usage: run_in_own_netns "$@"
run_in_own_netns() {
  if [ -z "${IN_BENCH_NETNS:-}" ]; then
    exec env IN_BENCH_NETNS=1 /usr/bin/unshare -n -- "$0" "$@"
  fi
}

# The CPU time (user + system) in clock ticks of the process or thread whose stat file is $1
# (/proc/PID/stat, /proc/PID/task/TID/stat), 0 once it has gone; a name with spaces or ")" in
# it is skipped whole.
stat_ticks() {
  local ticks
  ticks=$(sed 's/.*) //' "$1" 2>/dev/null | awk '{ print $12 + $13 }') || true
  echo "${ticks:-0}"
}

# The CPU time (user + system) process $1 has used so far, in milliseconds.
cpu_ms() {
  echo $(( $(stat_ticks "/proc/$1/stat") * 1000 / $(getconf CLK_TCK) ))
}

# Makes $work, a fresh directory BUILD/bench/NAME.XXXXXX, and empties $pids; when the script ends,
# the processes in $pids are killed and $work is removed.
# Usage: start_work_dir BUILD NAME
start_work_dir() {
  mkdir -p "$1/bench"
  work=$(mktemp -d "$1/bench/$2.XXXXXX")
  pids=()
  trap end_work_dir EXIT
}

end_work_dir() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
