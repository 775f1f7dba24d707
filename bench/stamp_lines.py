#!/usr/bin/env python3
"""Follows a log file as it grows and writes every new line that matches PATTERN to OUT, led by
the wall clock in milliseconds since the epoch at which it was read (polled every 2 ms). The
screen-stream bench times the loop's debug lines with it, on the clock the browser's frame times
are taken on.

Usage: stamp_lines.py LOG OUT PATTERN
"""
import os
import re
import sys
import time

log, out, pattern = sys.argv[1:4]
wanted = re.compile(pattern)
while not os.path.exists(log):
    time.sleep(0.01)
with open(log, "rb") as source, open(out, "w", buffering=1) as sink:
    source.seek(0, os.SEEK_END)
    pending = b""
    while True:
        chunk = source.read()
        if not chunk:
            time.sleep(0.002)
            continue
        now = time.time() * 1000
        pending += chunk
        *lines, pending = pending.split(b"\n")
        for line in lines:
            text = line.decode("utf-8", "replace")
            if wanted.search(text):
                sink.write("%.1f %s\n" % (now, text))
