#!/usr/bin/env bash
# Picture figures of two player builds side by side, base and new runs alternating: start-up CPU
# against a plain djpeg decode of the same pictures and the peak resident memory; resident memory
# after many playlist reloads (new build); mpv's exit -> first picture drawn; the longest frame gap
# around a playlist reload; 200 pictures of 1 s each shown once. Prints every run and a markdown
# table of the medians with new / base. Figures only.
#
# Usage: bench/pictures.sh BASE_BUILD NEW_BUILD [RUNS]     (RUNS defaults to 5)
#   Each build directory holds orvanta-display; the pictures come from NEW_BUILD/bench/jpegs
#   ($ORVANTA_BENCH_JPEGS overrides it) and NEW_BUILD/bench/jpegs-200, written by make_jpegs
#   when missing. Settings, all optional (environment):
#     FIGURES=1,2,3,4,5   which figures (1 and 4 share their runs)
#     RELOADS=100         reloads of figure 2; RELOAD_CPU_BUDGET=300 stops it after the first
#                         when RELOADS times that reload's CPU seconds would exceed it
#     AROUND_RELOADS=5    reloads per run of figure 4
#     VIDEOS=3            videos per run of figure 3
#     MANY_PICTURES=200 MANY_LIMIT=400 MANY_RSS_CAP=4096   figure 5: count, seconds, MiB
#     RENDER_DRIVER=software (or opengl, ...)   SDL's renderer; unset, SDL chooses
#     VIDEO_DRIVER=offscreen   SDL's offscreen driver (1024 x 768) instead of Xvfb at 1920 x 1080
#
# Needs root: the bench runs in a network namespace of its own (Xvfb's abstract socket stays
# private), each player and Xvfb in a mount namespace with fresh directories from the work
# directory over /tmp and /etc/orvanta-display (scripts/sandbox_exec.sh). The work is done by
# bench/pictures.py, which times the log lines as they appear.
set -euo pipefail
. "$(dirname "$0")/bench_lib.sh"

require_args 2 3 "BASE_BUILD NEW_BUILD [RUNS]" "$@"
run_in_own_netns "$@"
ip link set lo up
exec python3 "$(dirname "$0")/pictures.py" "$@"
