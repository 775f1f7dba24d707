#!/usr/bin/env python3
"""The browser-side figures of one screen-stream bench run, from the loop's stamped debug lines
(stamp_lines.py) and the viewer's frame log (webrtc_viewer.cjs --frame-log), both on the wall
clock of this machine. Prints "FADE_FPS STILL_FPS DELAY_MS":

- FADE_FPS: frames presented per second while the loop cross-faded (its "Fade:" lines, each run
  of them one fade, taken 0.2 s later in the browser); "nan" without fades.
- STILL_FPS: frames presented per second the rest of the time the viewer watched.
- DELAY_MS: test mode only, the median time from the loop's first pass in a new colour (its
  "Vollbildfarbe gezeichnet (secMod4=N)" lines, green for N of 2 and 3) to the first frame of
  that colour presented in the browser; "nan" otherwise.

Usage: webrtc_frames.py STAMPED_LINES VIEWER_JSON
"""
import json
import re
import statistics
import sys

LAG_MS = 200  # how much later a fade is looked for in the browser
GAP_MS = 500  # fade lines further apart belong to two fades (passes may be slow)

stamped, viewer = sys.argv[1:3]
fades, switches = [], []
last_colour = None
for line in open(stamped, encoding="utf-8", errors="replace"):
    at = float(line.split(" ", 1)[0])
    if "Fade: current=" in line:
        if fades and at - fades[-1][1] <= GAP_MS:
            fades[-1][1] = at
        else:
            fades.append([at, at])
        continue
    m = re.search(r"secMod4=(\d)", line)
    if m:
        colour = "green" if int(m.group(1)) >= 2 else "red"
        if last_colour is not None and colour != last_colour:
            switches.append((at, colour))
        last_colour = colour

try:
    frames = json.load(open(viewer)).get("frameLog") or []
except (OSError, ValueError):
    frames = []
if len(frames) < 2:
    print("nan nan nan")
    sys.exit(0)

start, end = frames[0][0], frames[-1][0]
windows = [(a + LAG_MS, b + LAG_MS) for a, b in fades if b + LAG_MS > start and a + LAG_MS < end]
fade_ms = sum(min(b, end) - max(a, start) for a, b in windows)
fade_frames = still_frames = 0
for (t0, p0, _), (t1, p1, _) in zip(frames, frames[1:]):
    presented = max(p1 - p0, 0)
    if any(a <= t1 <= b for a, b in windows):
        fade_frames += presented
    else:
        still_frames += presented
still_ms = end - start - fade_ms
fade_fps = "%.1f" % (fade_frames * 1000 / fade_ms) if fade_ms > 0 else "nan"
still_fps = "%.2f" % (still_frames * 1000 / still_ms) if still_ms > 0 else "nan"

delays = []
previous = None
for at, _, colour in frames:
    if colour and previous and colour != previous:
        before = [s for s, c in switches if c == colour and s <= at]
        if before and at - before[-1] < 2000:
            delays.append(at - before[-1])
    if colour:
        previous = colour
delay = "%.0f" % statistics.median(delays) if delays else "nan"
print(fade_fps, still_fps, delay)
