#!/usr/bin/env python3
"""Picture figures of two player builds side by side; bench/pictures.sh runs this (as root, in a
network namespace of its own). Figures only: nothing here asserts a time.

Every player run is in its own mount namespace (scripts/sandbox_exec.sh) with a fresh /tmp and
/etc/orvanta-display from the work directory, debug log on. The screen is Xvfb at 1920 x 1080
(SDL's x11 driver), since SDL 2.26's offscreen driver has a fixed 1024 x 768 mode. Lines of the
debug log and of the player's standard error are timed as they appear: the files are watched with
inotify and read at once (a 1 ms poll where inotify is missing), since the log itself has whole
seconds only. Base and new runs alternate (ABAB...).
"""
import bisect
import ctypes
import json
import os
import re
import resource
import select
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SANDBOX_EXEC = os.path.join(HERE, "..", "scripts", "sandbox_exec.sh")
SYSTEM_PATH = "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"
PICTURE_COUNT = 20
RELOADED = "📋 Playlist neu geladen"
MPV_ENDED = "🎥 mpv beendet"
ITEM_END = "playback: Bild zu Ende"
ALL_READY = "Alle Bilder bereit"
LOOP_START = "Start Slideshow-Loop"
FRAME = re.compile(r"(?:Render Bild: index=|Fade: current=)(\d+)")
MS = 1_000_000
SECOND = 1_000_000_000
MIB = 1024


def env_int(name, default):
    value = os.environ.get(name, "")
    return int(value) if value.strip() else default


def say(text):
    print(text, flush=True)


def median(values):
    return statistics.median(values) if values else None


def picture_name(index):
    """The make_jpegs file name of picture `index` (0-based)."""
    return "picture-%02d.jpg" % (index + 1)


class Changes:
    """Wakes as soon as a file in one of the watched directories is written or created."""

    IN_MODIFY, IN_CREATE, IN_MOVED_TO = 0x2, 0x100, 0x80

    def __init__(self):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)

    def watch(self, directory):
        if self.fd >= 0:
            self.libc.inotify_add_watch(self.fd, directory.encode(), self.IN_MODIFY | self.IN_CREATE | self.IN_MOVED_TO)

    def wait(self, seconds):
        if self.fd < 0:
            time.sleep(min(seconds, 0.001))
            return
        ready, _, _ = select.select([self.fd], [], [], seconds)
        if ready:
            try:
                while os.read(self.fd, 65536):
                    pass
            except BlockingIOError:
                pass

    def close(self):
        if self.fd >= 0:
            os.close(self.fd)
            self.fd = -1


class LogTail:
    """The complete lines appended to a file, each with the time it was first read."""

    def __init__(self, path):
        self.path = path
        self.file = None
        self.rest = b""
        self.lines = []

    def read(self, now_ns):
        if self.file is None:
            try:
                self.file = open(self.path, "rb", buffering=0)
            except FileNotFoundError:
                return []
        data = self.file.read()
        if not data:
            return []
        *complete, self.rest = (self.rest + data).split(b"\n")
        new = [(now_ns, line.decode("utf-8", "replace")) for line in complete]
        self.lines.extend(new)
        return new

    def close(self):
        if self.file is not None:
            self.file.close()


class Player:
    """One player run in a sandbox of its own under `root`."""

    def __init__(self, bench, build, root, media_dir, items, fake_mpv=False):
        self.bench, self.build, self.root, self.media_dir = bench, build, root, media_dir
        for sub in ("tmp", "etc", "home", "bin"):
            os.makedirs(os.path.join(root, sub), exist_ok=True)
        os.chmod(os.path.join(root, "tmp"), 0o1777)
        if bench.x11_dir:
            os.symlink(bench.x11_dir, os.path.join(root, "tmp", ".X11-unix"))
        self.playlist = os.path.join(root, "playlist.json")
        with open(self.playlist, "w") as out:
            json.dump({"type": "bench", "items": items}, out)
        self.stamps = os.path.join(root, "stamps")
        if fake_mpv:
            # Plays for about a second; "end NS" just before it exits.
            mpv = os.path.join(root, "bin", "mpv")
            with open(mpv, "w") as out:
                out.write('#!/bin/sh\nsleep 1\necho "end $(date +%%s%%N)" >> "%s"\n' % self.stamps)
            os.chmod(mpv, 0o755)
        self.debug = LogTail(os.path.join(root, "tmp", "quovix-debug.log"))
        self.stderr = LogTail(os.path.join(root, "stderr"))
        self.changes = Changes()
        self.changes.watch(root)
        self.changes.watch(os.path.join(root, "tmp"))
        self.proc = None
        self.exec_ns = None
        self.stopped = False
        self.frame_list = []
        self.frame_times = []
        self.frames_parsed = 0

    def start(self):
        # No playback agent listens; the socket makes the player log "Bild zu Ende" at each
        # picture's end.
        env = {"PATH": os.path.join(self.root, "bin") + ":" + SYSTEM_PATH, "HOME": os.path.join(self.root, "home"),
               "ORVANTA_DISPLAY_DEBUG": "1", "ORVANTA_DISPLAY_CMD_SOCKET": "/tmp/cmd.sock",
               "ORVANTA_DISPLAY_PLAYBACK_SOCKET": "/tmp/agent.sock", "ORVANTA_DISPLAY_MPV_VO": "null",
               "EXEC_STAMP": os.path.join(self.root, "exec-ns")}
        env.update(self.bench.video_env)
        with open(os.path.join(self.root, "stdout"), "wb") as out, open(os.path.join(self.root, "stderr"), "wb") as err:
            self.proc = subprocess.Popen(
                ["/bin/sh", SANDBOX_EXEC, self.root, os.path.join(self.build, "orvanta-display"),
                 "-dir", self.media_dir, "-playlist", self.playlist],
                env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=err)

    def alive(self):
        return self.proc.poll() is None

    def pump(self):
        """Reads what the logs gained; returns the new lines as (ns, "debug"|"stderr", text)."""
        now = time.time_ns()
        new = [(t, "debug", line) for t, line in self.debug.read(now)]
        new += [(t, "stderr", line) for t, line in self.stderr.read(now)]
        return new

    def wait_for(self, match, seconds, every=None):
        """Pumps until a new line satisfies match(kind, text); returns its (ns, text), or None when
        the time is up or the player has ended. `every` runs after each wake-up."""
        deadline = time.monotonic() + seconds
        while True:
            for t, kind, text in self.pump():
                if match(kind, text):
                    return t, text
            if every is not None and every():
                return None
            if not self.alive() or time.monotonic() > deadline:
                return None
            self.changes.wait(0.05)

    def keep_pumping(self, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline and self.alive():
            self.pump()
            self.changes.wait(min(0.05, max(deadline - time.monotonic(), 0)))

    def exec_time(self):
        if self.exec_ns is None:
            try:
                with open(os.path.join(self.root, "exec-ns")) as f:
                    self.exec_ns = int(f.read().strip())
            except (OSError, ValueError):
                return None
        return self.exec_ns

    def cpu_ms(self):
        """User + system time of the player (all its threads) so far."""
        try:
            with open("/proc/%d/stat" % self.proc.pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            return None
        return (int(fields[11]) + int(fields[12])) * 1000 // os.sysconf("SC_CLK_TCK")

    def status_kib(self, key):
        try:
            with open("/proc/%d/status" % self.proc.pid) as f:
                for line in f:
                    if line.startswith(key + ":"):
                        return int(line.split()[1])
        except OSError:
            pass
        return None

    def command(self, name):
        """Sends {"command": name} on the command socket; waits up to 10 s for the socket."""
        path = os.path.join(self.root, "tmp", "cmd.sock")
        deadline = time.monotonic() + 10
        while True:
            try:
                with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
                    s.settimeout(10)
                    s.connect(path)
                    s.sendall(json.dumps({"command": name}).encode() + b"\n")
                    s.shutdown(socket.SHUT_WR)
                    s.recv(100)
                return
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)

    def frames(self):
        """Times and indices of the drawn pictures ("Render Bild" and "Fade:" debug lines)."""
        lines = self.debug.lines
        for t, text in lines[self.frames_parsed:]:
            m = FRAME.search(text)
            if m:
                self.frame_list.append((t, int(m.group(1))))
                self.frame_times.append(t)
        self.frames_parsed = len(lines)
        return self.frame_list

    def stderr_tail(self, count=15):
        return "\n".join(text for _, text in self.stderr.lines[-count:])

    def stop(self, kill=False):
        if self.stopped:
            return
        self.stopped = True
        if self.proc is not None and self.alive():
            self.proc.send_signal(signal.SIGKILL if kill else signal.SIGTERM)
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.pump()
        self.changes.close()
        self.debug.close()
        self.stderr.close()


def image_items(count, seconds, offset=0):
    return [{"id": "pic-%03d" % (i + 1), "fileName": picture_name(i), "type": "image", "order": offset + i,
             "duration": seconds} for i in range(count)]


class Bench:
    def __init__(self, base, new, runs):
        self.builds = {"base": base, "new": new}
        self.runs = runs
        self.figures = set(os.environ.get("FIGURES", "1,2,3,4,5").replace(",", " ").split())
        self.reloads = env_int("RELOADS", 100)
        self.reload_budget_s = env_int("RELOAD_CPU_BUDGET", 300)
        self.around = env_int("AROUND_RELOADS", 5)
        self.videos = env_int("VIDEOS", 3)
        self.many = env_int("MANY_PICTURES", 200)
        self.many_limit_s = env_int("MANY_LIMIT", 400)
        self.many_cap_mib = env_int("MANY_RSS_CAP", 4096)
        self.pictures = os.environ.get("ORVANTA_BENCH_JPEGS") or os.path.join(new, "bench", "jpegs")
        self.work = tempfile.mkdtemp(prefix="pictures.", dir=os.path.join(new, "bench"))
        self.xvfb = None
        self.x11_dir = None
        self.video_env = {}
        if os.environ.get("RENDER_DRIVER"):
            self.video_env["SDL_RENDER_DRIVER"] = os.environ["RENDER_DRIVER"]
        self.ready_line = {}
        for name, build in self.builds.items():
            with open(os.path.join(build, "orvanta-display"), "rb") as f:
                self.ready_line[name] = ALL_READY if ALL_READY.encode() in f.read() else LOOP_START
        self.rows = []
        self.serial = 0

    # --- set-up -----------------------------------------------------------------------------------
    def make_jpegs(self, directory, count):
        if os.path.exists(os.path.join(directory, picture_name(count - 1))):
            return
        tool = next((os.path.join(b, "bench", "make_jpegs") for b in (self.builds["new"], self.builds["base"])
                     if os.access(os.path.join(b, "bench", "make_jpegs"), os.X_OK)), None)
        if tool is None:
            sys.exit("no bench/make_jpegs in either build (build the make_jpegs target)")
        say("writing %d pictures to %s ..." % (count, directory))
        partial = directory + ".partial"
        shutil.rmtree(partial, ignore_errors=True)
        subprocess.run([tool, partial, str(count)], check=True, stdout=subprocess.DEVNULL)
        shutil.rmtree(directory, ignore_errors=True)
        os.rename(partial, directory)

    def start_screen(self):
        if os.environ.get("VIDEO_DRIVER", "x11") == "offscreen":
            self.video_env["SDL_VIDEODRIVER"] = "offscreen"
            return
        # Xvfb in a sandbox of its own; each player's /tmp gets a link to its socket directory.
        root = os.path.join(self.work, "xvfb")
        for sub in ("tmp", "etc"):
            os.makedirs(os.path.join(root, sub))
        os.chmod(os.path.join(root, "tmp"), 0o1777)
        self.xvfb = subprocess.Popen(
            ["/bin/sh", SANDBOX_EXEC, root, "Xvfb", ":7", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
            env={"PATH": SYSTEM_PATH}, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.x11_dir = os.path.join(root, "tmp", ".X11-unix")
        for _ in range(100):
            if os.path.exists(os.path.join(self.x11_dir, "X7")):
                break
            time.sleep(0.1)
        else:
            sys.exit("Xvfb did not start")
        self.video_env.update({"SDL_VIDEODRIVER": "x11", "DISPLAY": ":7"})

    def close(self):
        if self.xvfb is not None and self.xvfb.poll() is None:
            self.xvfb.terminate()
            self.xvfb.wait()
        shutil.rmtree(self.work, ignore_errors=True)

    def player(self, name, media_dir, items, fake_mpv=False):
        self.serial += 1
        root = os.path.join(self.work, "run%03d-%s" % (self.serial, name))
        return Player(self, self.builds[name], root, media_dir, items, fake_mpv)

    def finish(self, player):
        player.stop()
        shutil.rmtree(player.root, ignore_errors=True)

    def alternate(self):
        """base, new, base, new, ... RUNS times each."""
        for i in range(self.runs):
            for name in ("base", "new"):
                yield i + 1, name

    # --- figure 1 and 4 ---------------------------------------------------------------------------
    def djpeg_cpu_ms(self):
        """CPU time of a sequential full-size decode of the 20 pictures by djpeg."""
        total = 0.0
        for i in range(PICTURE_COUNT):
            proc = subprocess.Popen(["djpeg", "-outfile", "/dev/null", os.path.join(self.pictures, picture_name(i))])
            _, status, usage = os.wait4(proc.pid, 0)
            proc.returncode = os.waitstatus_to_exitcode(status)
            if proc.returncode != 0:
                sys.exit("djpeg failed on " + picture_name(i))
            total += usage.ru_utime + usage.ru_stime
        return total * 1000

    def startup_run(self, name):
        """Figure 1 (CPU and peak RSS until every picture is ready) and, when asked for, figure 4
        (reloads during a slideshow of 10 s pictures) in the same run."""
        result = {"djpeg_ms": self.djpeg_cpu_ms()}
        player = self.player(name, self.pictures, image_items(PICTURE_COUNT, 10))
        ready = self.ready_line[name]
        try:
            player.start()
            seen = player.wait_for(lambda kind, text: kind == "debug" and ready in text, 300)
            if seen is None:
                raise RuntimeError("no %r line; player stderr:\n%s" % (ready, player.stderr_tail()))
            result.update(cpu_ms=player.cpu_ms(), hwm_kib=player.status_kib("VmHWM"),
                          rss_kib=player.status_kib("VmRSS"), wall_ms=(seen[0] - player.exec_time()) / MS)
            result["mode"] = next((text.split("DisplayMode: ", 1)[1] for _, text in player.debug.lines
                                   if "DisplayMode: " in text), "?")
            if "4" in self.figures and self.around > 0:
                result.update(self.reloads_around(player))
        finally:
            self.finish(player)
        return result

    def reloads_around(self, player):
        if player.wait_for(lambda kind, text: kind == "debug" and FRAME.search(text), 60) is None:
            raise RuntimeError("no picture drawn; player stderr:\n" + player.stderr_tail())
        windows = []
        for k in range(self.around):
            sent = time.time_ns()
            player.command("reload_playlist")
            seen = player.wait_for(lambda kind, text: kind == "stderr" and RELOADED in text, 200)
            if seen is None:
                raise RuntimeError("reload %d: no %r line; player stderr:\n%s" %
                                   (k + 1, RELOADED, player.stderr_tail()))
            # The item change that takes the reload in; the line may come before it (prepared
            # early) or after it (loaded at the change). Without that line, the reload line alone.
            def change():
                return next((t for t, text in player.stderr.lines if t > sent and ITEM_END in text), None)
            player.wait_for(lambda kind, text: False, 12, every=lambda: change() is not None)
            marks = [seen[0]] + ([change()] if change() is not None else [])
            windows.append((min(marks) - 3 * SECOND, max(marks) + 3 * SECOND))
            player.keep_pumping((max(marks) - time.time_ns()) / SECOND + 3.2)
        frames = [t for t, _ in player.frames()]
        gaps = []
        for lo, hi in windows:
            gaps.append(max([b - a for a, b in zip(frames, frames[1:]) if b >= lo and a <= hi] or [0]) / MS)
        return {"gap_ms": median(gaps), "gaps": gaps, "run_hwm_kib": player.status_kib("VmHWM")}

    def figure_startup(self):
        say("\n## start-up (20 pictures of 4000 x 3000, 10 s each)%s" %
            (" and %d reloads, one per item" % self.around if "4" in self.figures else ""))
        for name in self.builds:
            say("%s: every picture ready = %r" % (name, self.ready_line[name]))
        results = {"base": [], "new": []}
        for i, name in self.alternate():
            r = self.startup_run(name)
            results[name].append(r)
            line = ("run %d %-4s: %7.0f ms to ready, CPU %6d ms, djpeg %5.0f ms, ratio %5.2f, peak RSS %5d MiB, "
                    "RSS %5d MiB, screen %s") % (i, name, r["wall_ms"], r["cpu_ms"], r["djpeg_ms"],
                                                 r["cpu_ms"] / r["djpeg_ms"], r["hwm_kib"] // MIB, r["rss_kib"] // MIB,
                                                 r["mode"])
            if "gap_ms" in r:
                line += "; reload gaps %s ms, run peak RSS %d MiB" % (
                    " ".join("%.0f" % g for g in r["gaps"]), r["run_hwm_kib"] // MIB)
            say(line)

        def row(what, f, fmt):
            self.row(what, *(median([f(r) for r in results[name]]) for name in ("base", "new")), fmt)
        row("start-up CPU / djpeg CPU (20 pictures)", lambda r: r["cpu_ms"] / r["djpeg_ms"], "%.2f")
        row("  start-up CPU to ready, ms", lambda r: r["cpu_ms"], "%.0f")
        row("  djpeg CPU, ms", lambda r: r["djpeg_ms"], "%.0f")
        row("  wall time exec to ready, ms", lambda r: r["wall_ms"], "%.0f")
        row("peak RSS at ready, MiB", lambda r: r["hwm_kib"] / MIB, "%.0f")
        if "4" in self.figures and self.around > 0:
            row("longest frame gap around a reload, ms", lambda r: r["gap_ms"], "%.0f")
            row("peak RSS over the reload run, MiB", lambda r: r["run_hwm_kib"] / MIB, "%.0f")
            row("  peak RSS reload run / at ready", lambda r: r["run_hwm_kib"] / r["hwm_kib"], "%.2f")

    # --- figure 2 ---------------------------------------------------------------------------------
    def figure_reloads(self):
        say("\n## %d reloads of 20 pictures of 1 s (new build only)" % self.reloads)
        player = self.player("new", self.pictures, image_items(PICTURE_COUNT, 1))
        first = last = hwm = None
        note = ""
        try:
            player.start()
            ready = self.ready_line["new"]
            if player.wait_for(lambda kind, text: kind == "debug" and ready in text, 300) is None:
                raise RuntimeError("not ready; player stderr:\n" + player.stderr_tail())
            for k in range(1, self.reloads + 1):
                cpu_before = player.cpu_ms()
                player.command("reload_playlist")
                if player.wait_for(lambda kind, text: kind == "stderr" and RELOADED in text, 200) is None:
                    raise RuntimeError("reload %d: no %r line; player stderr:\n%s" %
                                       (k, RELOADED, player.stderr_tail()))
                cpu = player.cpu_ms() - cpu_before
                if k == 1 or k == self.reloads:
                    player.keep_pumping(1.5)  # past the next item change, so replaced pictures are gone
                    rss = player.status_kib("VmRSS")
                    say("reload %d: CPU %d ms, RSS %d MiB 1.5 s after %r" % (k, cpu, rss // MIB, RELOADED))
                    if k == 1:
                        first = rss
                    else:
                        last = rss
                if k == 1 and self.reloads > 1 and cpu * self.reloads > self.reload_budget_s * 1000:
                    note = "stopped after the 1st: %d x %d ms CPU is over RELOAD_CPU_BUDGET=%d s" % (
                        self.reloads, cpu, self.reload_budget_s)
                    say(note)
                    break
            hwm = player.status_kib("VmHWM")
        finally:
            self.finish(player)
        self.row("RSS after reload 1, MiB", None, first / MIB if first else None, "%.0f")
        self.row("RSS after reload %d, MiB" % self.reloads, None, last / MIB if last else None, "%.0f", note)
        self.row("  peak RSS over the reloads, MiB", None, hwm / MIB if hwm else None, "%.0f")

    # --- figure 3 ---------------------------------------------------------------------------------
    def video_run(self, name, count):
        """Samples (ms) of mpv's end -> first picture drawn and mpv's end -> "mpv beendet"."""
        media = os.path.join(self.work, "media-%d" % count)
        if not os.path.isdir(media):
            os.makedirs(media)
            open(os.path.join(media, "clip.mp4"), "wb").close()
            for i in range(count):
                os.symlink(os.path.join(self.pictures, picture_name(i)), os.path.join(media, picture_name(i)))
        items = [{"id": "clip", "fileName": "clip.mp4", "type": "video", "order": 0}] + image_items(count, 1, 1)
        player = self.player(name, media, items, fake_mpv=True)

        def ends():
            try:
                with open(player.stamps) as f:
                    return [int(line.split()[1]) for line in f if line.startswith("end ")]
            except OSError:
                return []

        def samples():
            player.frames()
            times = player.frame_times
            drawn = []
            for end in ends():
                k = bisect.bisect_right(times, end)
                if k < len(times):
                    drawn.append((times[k] - end) / MS)
            return drawn

        # The player's CPU time from "mpv beendet" to the next picture drawn, read as the lines appear.
        cpu = []
        noticed_cpu = [None]

        def note(kind, text):
            if kind == "stderr" and MPV_ENDED in text:
                noticed_cpu[0] = player.cpu_ms()
            elif kind == "debug" and noticed_cpu[0] is not None and FRAME.search(text):
                cpu.append(player.cpu_ms() - noticed_cpu[0])
                noticed_cpu[0] = None
            return False

        try:
            player.start()
            player.wait_for(note, 120 + self.videos * (count + 60), every=lambda: len(samples()) >= self.videos)
            drawn = samples()[:self.videos]
            noticed = []
            for end in ends()[:len(drawn)]:
                after = [t for t, text in player.stderr.lines if t > end and MPV_ENDED in text]
                if after:
                    noticed.append((after[0] - end) / MS)
            if not drawn:
                raise RuntimeError("no picture after a video; player stderr:\n" + player.stderr_tail())
        finally:
            self.finish(player)
        return {"drawn": drawn, "noticed": noticed, "cpu": cpu[:len(drawn)]}

    def figure_video(self):
        for count in (2, PICTURE_COUNT):
            say("\n## mpv exit -> first picture drawn: video, then %d pictures of 1 s; videos per run: %d" %
                (count, self.videos))
            samples = {"base": {"drawn": [], "noticed": [], "cpu": []}, "new": {"drawn": [], "noticed": [], "cpu": []}}
            for i, name in self.alternate():
                r = self.video_run(name, count)
                for key, values in r.items():
                    samples[name][key] += values
                say("run %d %-4s: first picture %s ms after mpv's end (player CPU %s ms); %r seen after %s ms" % (
                    i, name, " ".join("%.0f" % v for v in r["drawn"]), " ".join("%d" % v for v in r["cpu"]),
                    MPV_ENDED, " ".join("%.1f" % v for v in r["noticed"])))

            def row(what, key, fmt):
                self.row(what, median(samples["base"][key]), median(samples["new"][key]), fmt)
            row("mpv exit -> first picture drawn (video + %d pictures), ms" % count, "drawn", "%.0f")
            row("  player CPU from %r to that picture, ms" % MPV_ENDED, "cpu", "%.0f")
            if count == PICTURE_COUNT:
                row("  mpv exit -> %r on stderr, ms" % MPV_ENDED, "noticed", "%.1f")

    # --- figure 5 ---------------------------------------------------------------------------------
    def many_run(self, name, directory):
        player = self.player(name, directory, image_items(self.many, 1))
        seen = set()
        result = {"all": False, "time_s": None, "hwm_kib": 0, "max_rss_kib": 0, "end": ""}
        state = {"next_sample": 0.0, "frames_read": 0}

        def check():
            now = time.monotonic()
            if now >= state["next_sample"]:
                state["next_sample"] = now + 0.1
                rss = player.status_kib("VmRSS") or 0
                result["max_rss_kib"] = max(result["max_rss_kib"], rss)
                result["hwm_kib"] = max(result["hwm_kib"], player.status_kib("VmHWM") or 0)
                if rss > self.many_cap_mib * MIB:
                    result["end"] = "killed at the RSS cap of %d MiB" % self.many_cap_mib
                    player.stop(kill=True)
                    return True
            lines = player.debug.lines
            for t, text in lines[state["frames_read"]:]:
                m = FRAME.search(text)
                if m:
                    seen.add(int(m.group(1)))
                    if len(seen) == self.many and result["time_s"] is None:
                        result["time_s"] = (t - player.exec_time()) / SECOND
            state["frames_read"] = len(lines)
            return result["time_s"] is not None

        try:
            player.start()
            player.wait_for(lambda kind, text: False, self.many_limit_s, every=check)
            if result["time_s"] is not None:
                result["all"] = True
                result["end"] = "all shown"
            elif not result["end"]:
                result["end"] = ("ended with status %s" % player.proc.returncode) if not player.alive() else \
                    "stopped at the %d s limit" % self.many_limit_s
            loaded = sum(1 for _, text in player.stderr.lines if "Bild geladen" in text)
            result["end"] += "; %d distinct pictures drawn, %d \"Bild geladen\" lines" % (len(seen), loaded)
        finally:
            self.finish(player)
        return result

    def figure_many(self):
        directory = os.path.join(self.builds["new"], "bench", "jpegs-%d" % self.many)
        self.make_jpegs(directory, self.many)
        say("\n## %d pictures of 1 s until each is drawn once (limit %d s, RSS cap %d MiB)" % (
            self.many, self.many_limit_s, self.many_cap_mib))
        results = {}
        for name in self.builds:
            r = self.many_run(name, directory)
            results[name] = r
            shown = "all shown after %.1f s" % r["time_s"] if r["all"] else "not all shown"
            say("%-4s: %s; peak RSS %d MiB; %s" % (name, shown, r["hwm_kib"] // MIB, r["end"]))
        self.row("%d pictures: all shown" % self.many,
                 *("yes" if results[n]["all"] else "no" for n in self.builds), "%s")
        self.row("  exec to the last first showing, s", *(results[n]["time_s"] for n in self.builds), "%.1f")
        self.row("  peak RSS, MiB", *(results[n]["hwm_kib"] / MIB for n in self.builds), "%.0f",
                 " / ".join("%s: %s" % (n, results[n]["end"]) for n in self.builds if not results[n]["all"]))

    # --- the table --------------------------------------------------------------------------------
    def row(self, what, base, new, fmt, note=""):
        def cell(v):
            return "—" if v is None else fmt % v
        ratio = "—"
        if isinstance(base, (int, float)) and isinstance(new, (int, float)) and base:
            ratio = "%.2f" % (new / base)
        self.rows.append("| %s | %s | %s | %s | %s |" % (what, cell(base), cell(new), ratio, note))

    def table(self):
        say("\n| figure | base | new | new / base | note |\n|---|---|---|---|---|")
        for row in self.rows:
            say(row)


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit("usage: bench/pictures.sh BASE_BUILD NEW_BUILD [RUNS]")
    base, new = (os.path.abspath(p) for p in sys.argv[1:3])
    runs = int(sys.argv[3]) if len(sys.argv) == 4 else 5
    for build in (base, new):
        if not os.access(os.path.join(build, "orvanta-display"), os.X_OK):
            sys.exit("no player at %s/orvanta-display (build the orvanta-display target)" % build)
    if shutil.which("djpeg") is None:
        sys.exit("no djpeg (Debian package libjpeg-turbo-progs)")
    started = time.monotonic()
    bench = Bench(base, new, runs)
    say("base: %s/orvanta-display\nnew:  %s/orvanta-display\nruns: %d (alternating), renderer: %s, screen: %s" % (
        base, new, runs, os.environ.get("RENDER_DRIVER", "SDL's choice"),
        "offscreen 1024x768" if os.environ.get("VIDEO_DRIVER") == "offscreen" else "Xvfb 1920x1080"))
    try:
        bench.make_jpegs(bench.pictures, PICTURE_COUNT)
        bench.start_screen()
        if bench.figures & {"1", "4"}:
            bench.figure_startup()
        if "2" in bench.figures:
            bench.figure_reloads()
        if "3" in bench.figures:
            bench.figure_video()
        if "5" in bench.figures:
            bench.figure_many()
    finally:
        bench.table()
        bench.close()
        own = resource.getrusage(resource.RUSAGE_SELF)
        say("\nwhole bench: %.0f s; the bench's own CPU (log watching) %.1f s" % (
            time.monotonic() - started, own.ru_utime + own.ru_stime))


if __name__ == "__main__":
    main()
