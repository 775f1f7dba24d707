#!/usr/bin/env python3
"""Classifies the screen frames of bench/video_seams.sh, read as raw RGB from standard input.

Usage: video_seams.py WIDTH HEIGHT SECONDS
       video_seams.py --medians RESULTS   (lines "MODE FIGURES...": the medians of each mode)

Each frame shows picture A (red), clip 1 (green), clip 2 (blue), picture B (yellow) or none of
them (black, the console, anything else), told by the mean colour of its lower middle. A clip
frame's number is read from the ten squares along its top (bit k in the k-th tenth of 1920 px
from the left, white = 1). Prints one line: the mean count of frames of none of the items at the
seams picture → video, video → video and video → picture; the distinct clip frames shown ÷ the
frames of the clips, over the plays seen whole; and the frames grabbed per second.
"""
import os
import statistics
import sys

COLOURS = {"a": (255, 0, 0), "c1": (0, 128, 0), "c2": (0, 0, 255), "b": (255, 255, 0)}
CLIP_FRAMES = 90  # 3 s at 30 frames/s


def label(frame, width, height):
    rows = range(height // 2, height - 2)
    cols = range(width // 4, width * 3 // 4)
    n = len(rows) * len(cols)
    mean = [sum(frame[(y * width + x) * 3 + c] for y in rows for x in cols) / n for c in range(3)]
    for name, colour in COLOURS.items():
        if all(abs(m - c) < 60 for m, c in zip(mean, colour)):
            return name
    return "none"


def number(frame, width, height):
    value = 0
    for bit in range(10):
        x = int((bit * 160 + 80) * width / 1920)
        y = int(80 * height / 1080)
        if sum(frame[(y * width + x) * 3 + c] for c in range(3)) / 3 > 128:
            value |= 1 << bit
    return value


NAMES = ["frames of none at picture -> video", "frames of none at video -> video",
         "frames of none at video -> picture", "clip frames shown / played", "frames grabbed per second"]


def medians(path):
    rows = {}
    for line in open(path):
        fields = line.split()
        if len(fields) == len(NAMES) + 1:
            rows.setdefault(fields[0], []).append([float(x) for x in fields[1:]])
    print("\nmedians (min..max):")
    for mode, values in rows.items():
        print(mode)
        for k, name in enumerate(NAMES):
            column = [v[k] for v in values]
            print("  %-38s %.2f (%.2f..%.2f)" % (name, statistics.median(column), min(column), max(column)))


def main():
    if sys.argv[1] == "--medians":
        medians(sys.argv[2])
        return
    width, height, seconds = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
    size = width * height * 3
    frames = []
    data = sys.stdin.buffer
    while True:
        frame = data.read(size)
        if len(frame) < size:
            break
        name = label(frame, width, height)
        frames.append((name, number(frame, width, height) if name in ("c1", "c2") else None))

    # Runs of one label, in order.
    runs = []
    for name, value in frames:
        if runs and runs[-1][0] == name:
            runs[-1][1].append(value)
        else:
            runs.append([name, [value]])
    seams = {("a", "c1"): [], ("c1", "c2"): [], ("c2", "b"): []}
    shown = []
    for i in range(1, len(runs) - 1):
        name, values = runs[i]
        if name in ("c1", "c2"):
            shown.append(len(set(values)) / CLIP_FRAMES)
            if os.environ.get("VIDEO_SEAMS_MISSING"):
                missing = sorted(set(range(CLIP_FRAMES)) - set(values))
                print("%s misses %s" % (name, missing), file=sys.stderr)
    # A seam: an item, then frames of none (maybe zero), then the next item.
    i = 0
    while i < len(runs) - 1:
        before = runs[i][0]
        j = i + 1
        gap = 0
        if runs[j][0] == "none" and j + 1 < len(runs):
            gap = len(runs[j][1])
            j += 1
        after = runs[j][0]
        if (before, after) in seams:
            seams[(before, after)].append(gap)
        i = j

    def mean(values):
        return statistics.mean(values) if values else float("nan")

    print("%.1f %.1f %.1f %.3f %.1f" % (mean(seams[("a", "c1")]), mean(seams[("c1", "c2")]),
                                        mean(seams[("c2", "b")]), mean(shown), len(frames) / seconds))


if __name__ == "__main__":
    main()
