"""Load driver and checks of bench/soak.sh; run by that script, never on its own.

Starts the playback agent, then the player (the command after "--"), waits a minute, takes the
starting figures, runs the load phases side by side with probes every second, lets the player
settle, takes the end figures, stops the player and checks the results. Every loop is bounded
in count and in time.
"""

import argparse
import datetime
import json
import os
import re
import socket
import subprocess
import sys
import threading
import time

PICTURES = [f"p{i:02d}" for i in range(1, 21)]
ITEMS = [{"id": p, "fileName": f"{p}.jpg", "duration": 1} for p in PICTURES[:10]]
ITEMS += [{"id": "clip", "fileName": "clip.mp4", "type": "video"}]
ITEMS += [{"id": p, "fileName": f"{p}.jpg", "duration": 1} for p in PICTURES[10:]]
ITEM_IDS = [item["id"] for item in ITEMS]

WARM_UP_S = 60          # the starting figures are taken this long after start
WARM_UP_SCALE = 0.1     # share of each load sent in the first minute, with the same concurrency
WARM_UP_LOAD_S = 35     # the warm-up load ends this long after start, so it settles by WARM_UP_S
RSS_WINDOW_S = 30       # longer than one round of the playlist
SETTLE_S = 20           # after the load: idle connections time out, the agent catches up
AGENT_DEAF_S = 30       # the agent listens without accepting
AGENT_GONE_S = 30       # then its socket is gone
COMMAND_CONNECTIONS = 50
COMMANDS = 10_000
RELOADS = 1_000
HTTP_REQUESTS = 1_000
IDLE_CONNECTIONS = 200
OVERSIZED_BODIES = 20
PHASE_LIMIT_S = 240     # no load phase runs longer than this
HTTP = ("127.0.0.1", 8080)
# Idle connections and bodies over the limit come from hosts of their own: the server holds at
# most 16 connections of one address, so they must not crowd out the viewer's address.
IDLE_SOURCE = ("127.0.0.2", 0)
OVERSIZED_SOURCE = ("127.0.0.3", 0)


def log(text):
    print(text, flush=True)


class Agent:
    """The playback agent: a Unix socket that takes one report line per connection."""

    def __init__(self, path):
        self.path = path
        self.lines = []
        self.lock = threading.Lock()
        self.accepting = threading.Event()
        self.accepting.set()
        self.stop = threading.Event()
        self.listener = None
        self.draining = threading.Event()  # the path is gone: read what is queued, then close
        self.gone = threading.Event()      # the socket is closed
        self.listen()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def listen(self):
        if os.path.exists(self.path):
            os.unlink(self.path)
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.bind(self.path)
        os.chmod(self.path, 0o666)
        s.listen(1)
        s.settimeout(0.1)
        self.listener = s

    def go_away(self):
        """Removes the socket's path, so connects fail until `listen` is called again, and then
        closes the socket once the connections already queued on it have been read: a report
        the player has written is never thrown away here."""
        os.unlink(self.path)
        self.draining.set()
        self.gone.wait()
        self.gone.clear()

    def run(self):
        while not self.stop.is_set():
            s = self.listener
            if s is None or not self.accepting.is_set():
                time.sleep(0.05)
                continue
            draining = self.draining.is_set()
            try:
                conn, _ = s.accept()
            except (socket.timeout, OSError):
                if draining:  # nothing queued, and nothing can come: close
                    self.listener = None
                    s.close()
                    self.draining.clear()
                    self.gone.set()
                continue
            conn.settimeout(2)
            data = b""
            try:
                while not data.endswith(b"\n"):
                    chunk = conn.recv(4096)
                    if not chunk:
                        break
                    data += chunk
            except OSError:
                pass
            conn.close()
            for line in data.decode(errors="replace").splitlines():
                if line.strip():
                    with self.lock:
                        self.lines.append((time.monotonic(), line))


def thread_names(pid):
    names = {}
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/comm") as f:
                name = f.read().strip()
        except OSError:
            continue
        names[name] = names.get(name, 0) + 1
    return names


def memory_kib(pid):
    """VmRSS, and its anonymous and file-backed parts, in KiB."""
    values = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key = line.split(":")[0]
            if key in ("VmRSS", "RssAnon", "RssFile", "RssShmem"):
                values[key] = int(line.split()[1])
    return values


def proc_figures(pid):
    """Descriptors and threads now, and the highest RSS over one whole round of the playlist:
    textures and decoded pictures come and go as the slideshow moves, so a single reading
    depends on where in the round it is taken."""
    peak = {}
    end = time.monotonic() + RSS_WINDOW_S
    while time.monotonic() < end:
        for key, value in memory_kib(pid).items():
            peak[key] = max(peak.get(key, 0), value)
        time.sleep(0.1)
    return {
        "fds": len(os.listdir(f"/proc/{pid}/fd")),
        "threads": len(os.listdir(f"/proc/{pid}/task")),
        "thread_names": thread_names(pid),
        "rss_kib": peak.get("VmRSS", 0),
        "memory": peak,
    }


def unix_connect(path, timeout):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.settimeout(timeout)
    s.connect(path)
    return s


def send_command(cmd_path, line, timeout):
    """Sends one line on a connection of its own; False when the socket did not take it."""
    try:
        with unix_connect(cmd_path, timeout) as s:
            s.sendall(line)
        return True
    except OSError:
        return False


def http_request(raw, timeout=5, source=None):
    """Sends a raw request and returns the status code (0 when nothing came back)."""
    with socket.create_connection(HTTP, timeout=timeout, source_address=source) as s:
        s.sendall(raw)
        reply = b""
        while b"\r\n" not in reply:
            chunk = s.recv(4096)
            if not chunk:
                break
            reply += chunk
    parts = reply.split(b" ", 2)
    return int(parts[1]) if len(parts) > 1 and parts[1].isdigit() else 0


GET_SDP = b"GET /sdp HTTP/1.1\r\nHost: soak\r\nConnection: close\r\n\r\n"


def write_playlist(media):
    path = os.path.join(media, "playlist.json")
    tmp = path + ".new"
    with open(tmp, "w") as f:
        json.dump({"duration": 1, "items": ITEMS}, f)
    os.replace(tmp, path)


class Counters:
    def __init__(self):
        self.lock = threading.Lock()
        self.values = {}

    def add(self, key, n=1):
        with self.lock:
            self.values[key] = self.values.get(key, 0) + n


def scaled(count, scale):
    return max(1, round(count * scale))


def command_load(cmd_path, counters, deadline, scale=1.0):
    """10 000 lines over 50 connections: every command the socket knows but reload_playlist
    (sent by the reload phase), unknown commands and malformed lines."""
    lines = [
        b'{"command":"reload_display"}\n',
        b'{"command":"enable_webrtc"}\n',
        b'{"command":"no_such_command"}\n',
        b'{"command":42}\n',
        b"not json at all\n",
        b'{"command":"reload_display"} trailing\n',
        b"\n",
        b'{"Command":"reload_display"}\n',
    ]
    per_connection = scaled(COMMANDS, scale) // COMMAND_CONNECTIONS

    def one_connection(k):
        try:
            s = unix_connect(cmd_path, 5)
        except OSError:
            counters.add("command connections failed")
            return
        with s:
            for i in range(per_connection):
                if time.monotonic() > deadline:
                    return
                line = lines[(k + i) % len(lines)]
                if (k * per_connection + i) % scaled(500, scale) == 0:
                    line = b'{"command":"capture_preview"}\n'
                try:
                    s.sendall(line)
                    counters.add("commands sent")
                except OSError:
                    counters.add("commands failed")
                    return
                time.sleep(0.2)

    threads = [threading.Thread(target=one_connection, args=(k,)) for k in range(COMMAND_CONNECTIONS)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(max(0.0, deadline - time.monotonic()) + 5)


def reload_load(cmd_path, media, counters, deadline, scale=1.0):
    """1 000 reload requests, each after the document has been written again."""
    for i in range(scaled(RELOADS, scale)):
        if time.monotonic() > deadline:
            return
        write_playlist(media)
        ok = send_command(cmd_path, b'{"command":"reload_playlist"}\n', 5)
        counters.add("reloads sent" if ok else "reloads failed")
        time.sleep(0.08)


def http_load(counters, deadline, scale=1.0):
    """1 000 requests from 4 clients, while 200 connections sit idle and 20 bodies over the
    limit are sent."""
    idle = []

    def open_idle():
        for _ in range(scaled(IDLE_CONNECTIONS, scale)):
            if time.monotonic() > deadline:
                return
            try:
                s = socket.create_connection(HTTP, timeout=5, source_address=IDLE_SOURCE)
                s.sendall(b"GET /sdp HTTP/1.1\r\n")  # never finished
                idle.append(s)
                counters.add("idle connections opened")
            except OSError:
                counters.add("idle connections refused")
            time.sleep(0.05)

    def oversized():
        body = b"v=0\r\n" + b"a" * (128 * 1024)
        for _ in range(scaled(OVERSIZED_BODIES, scale)):
            if time.monotonic() > deadline:
                return
            head = (b"POST /sdp HTTP/1.1\r\nHost: soak\r\nContent-Type: application/sdp\r\n"
                    b"Connection: close\r\nContent-Length: %d\r\n\r\n" % len(body))
            try:
                status = http_request(head + body, timeout=10, source=OVERSIZED_SOURCE)
                counters.add(f"oversized body -> {status}")
            except OSError as e:
                counters.add(f"oversized body -> {type(e).__name__}")
            time.sleep(0.5)

    requests = [
        GET_SDP,
        b"GET /nothing HTTP/1.1\r\nHost: soak\r\nConnection: close\r\n\r\n",
        b"POST /sdp HTTP/1.1\r\nHost: soak\r\nConnection: close\r\nContent-Length: 9\r\n\r\nnot json!",
        b"PUT /sdp HTTP/1.1\r\nHost: soak\r\nConnection: close\r\nContent-Length: 0\r\n\r\n",
        b"\x16\x03\x01 garbage\r\n\r\n",
    ]

    def client(k):
        for i in range(scaled(HTTP_REQUESTS, scale) // 4):
            if time.monotonic() > deadline:
                return
            raw = requests[(k + i) % len(requests)]
            try:
                status = http_request(raw)
                counters.add(f"http {raw.split(b' ')[0].decode(errors='replace')[:6]} -> {status}")
            except OSError as e:
                counters.add(f"http -> {type(e).__name__}")
            time.sleep(0.02)

    threads = [threading.Thread(target=open_idle), threading.Thread(target=oversized)]
    threads += [threading.Thread(target=client, args=(k,)) for k in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(max(0.0, deadline - time.monotonic()) + 15)
    for s in idle:
        s.close()


def agent_outage(agent, counters, scale=1.0):
    """The agent goes away (connects are refused), comes back without accepting (connects wait
    in its backlog until it is full), and then accepts again. In that order nothing is lost on
    the agent's side: connections it has not yet taken are read once it accepts again."""
    agent.go_away()
    time.sleep(AGENT_GONE_S * scale)
    agent.accepting.clear()
    agent.listen()
    time.sleep(AGENT_DEAF_S * scale)
    agent.accepting.set()
    counters.add("agent outages")


def probes(cmd_path, counters, stop):
    """Once a second: the command socket accepts a line and GET /sdp answers 200."""
    while not stop.is_set():
        ok = send_command(cmd_path, b'{"command":"probe"}\n', 2)
        counters.add("probe command ok" if ok else "probe command FAILED")
        try:
            status = http_request(GET_SDP, timeout=5)
            counters.add("probe sdp ok" if status == 200 else f"probe sdp FAILED ({status})")
        except OSError as e:
            counters.add(f"probe sdp FAILED ({type(e).__name__})")
        stop.wait(1)


def played_at_seconds(text):
    """Seconds since the epoch of an RFC 3339 time with up to nine fraction digits."""
    m = re.fullmatch(r"(.{19})(?:\.(\d{1,9}))?(Z|[+-]\d\d:\d\d)", text)
    if not m:
        raise ValueError(text)
    zone = "+00:00" if m.group(3) == "Z" else m.group(3)
    whole = datetime.datetime.fromisoformat(m.group(1) + zone).timestamp()
    return whole + int((m.group(2) or "0").ljust(9, "0")) / 1e9


def check_reports(lines):
    """Reports come in the order of playing: each item is followed by the next one of the list,
    or by the first after a reload, and ended after the one before."""
    problems = []
    previous_id, previous_at = None, None
    for _, line in lines:
        try:
            report = json.loads(line)
            file_id, at = report["fileId"], played_at_seconds(report["playedAt"])
        except (ValueError, KeyError, TypeError):
            problems.append(f"malformed report {line!r}")
            continue
        if file_id not in ITEM_IDS:
            problems.append(f"unknown fileId {file_id}")
        elif previous_id is not None:
            successor = ITEM_IDS[(ITEM_IDS.index(previous_id) + 1) % len(ITEM_IDS)]
            if file_id not in (successor, ITEM_IDS[0]):
                problems.append(f"{previous_id} followed by {file_id}")
        if previous_at is not None and at <= previous_at:
            problems.append(f"{file_id} reported as ended before {previous_id}")
        previous_id, previous_at = file_id, at
    return problems


def run_load(player, agent, cmd_path, media, counters, scale, limit_s):
    """The chosen load phases side by side, each at `scale` of its count, for at most limit_s."""
    load_started = time.monotonic()
    deadline = load_started + limit_s
    phases = {
        "commands": (command_load, (cmd_path, counters, deadline, scale)),
        "reloads": (reload_load, (cmd_path, media, counters, deadline, scale)),
        "http": (http_load, (counters, deadline, scale)),
        "agent": (agent_outage, (agent, counters, scale)),
        "idle": (time.sleep, ((AGENT_DEAF_S + AGENT_GONE_S) * scale,)),
    }
    chosen = os.environ.get("SOAK_PHASES", ",".join(phases)).split(",")
    threads = [threading.Thread(target=phases[name][0], args=phases[name][1]) for name in chosen if name]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return time.monotonic() - load_started


def soak_round(player, agent, cmd_path, media, counters):
    """One round of load with the probes running, the settling time, and the figures after it."""
    stop_probes = threading.Event()
    prober = threading.Thread(target=probes, args=(cmd_path, counters, stop_probes))
    prober.start()
    took = run_load(player, agent, cmd_path, media, counters, 1.0, PHASE_LIMIT_S)
    log(f"load done in {took:.0f} s")
    time.sleep(SETTLE_S)
    stop_probes.set()
    prober.join()
    if player.poll() is not None:
        raise RuntimeError(f"player ended during the load with {player.returncode}")
    if os.environ.get("SOAK_TRIM"):
        subprocess.run(["gdb", "-p", str(player.pid), "-batch", "-ex", "call (int)malloc_trim(0)"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return proc_figures(player.pid)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sandbox", required=True)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    tmp = os.path.join(args.sandbox, "tmp")
    media = os.path.join(args.sandbox, "media")
    cmd_path = os.path.join(tmp, "cmd.sock")
    write_playlist(media)
    agent = Agent(os.path.join(tmp, "agent.sock"))

    stderr_path = os.path.join(args.sandbox, "stderr")
    with open(stderr_path, "wb") as err:
        player = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err)
    started = time.monotonic()
    failures = []
    try:
        for _ in range(300):
            if os.path.exists(cmd_path):
                break
            time.sleep(0.1)
        with unix_connect(cmd_path, 5) as s:
            # Workers that live for the rest of the run once started belong to the starting count.
            s.sendall(b'{"command":"enable_webrtc"}\n{"command":"capture_preview"}\n')
        # Code paths, library pools and allocator arenas that the load uses for the first time
        # take memory once; a tenth of every load in the first minute, at the full load's
        # concurrency, makes that happen before the starting figures. SOAK_WARMUP=0 leaves it
        # out, for the cold reading.
        counters = Counters()
        if os.environ.get("SOAK_WARMUP", "1") != "0":
            time.sleep(5)  # the stream and the first pictures are up
            limit = WARM_UP_LOAD_S - (time.monotonic() - started)
            took = run_load(player, agent, cmd_path, media, Counters(), WARM_UP_SCALE, limit)
            log(f"warm-up load ({WARM_UP_SCALE:.0%} of each phase) done in {took:.0f} s")
        time.sleep(max(0.0, WARM_UP_S - (time.monotonic() - started)))
        if player.poll() is not None:
            raise RuntimeError(f"player ended during warm-up with {player.returncode}")
        before = proc_figures(player.pid)
        log(f"after {WARM_UP_S} s: fds {before['fds']}, threads {before['threads']}, RSS {before['memory']} KiB")

        rounds = int(os.environ.get("SOAK_ROUNDS", "1"))
        for round_number in range(1, rounds + 1):
            after = soak_round(player, agent, cmd_path, media, counters)
            log(f"after round {round_number}: fds {after['fds']}, threads {after['threads']}, "
                f"RSS {after['memory']} KiB")
            if after["threads"] != before["threads"] and os.environ.get("SOAK_STACKS"):
                subprocess.run(["gdb", "-p", str(player.pid), "-batch", "-ex", "thread apply all bt 12"],
                               stdout=open(os.path.join(args.sandbox, "..", "soak-stacks.txt"), "w"),
                               stderr=subprocess.STDOUT)
        reports_before_stop = len(agent.lines)
    finally:
        if player.poll() is None:
            player.terminate()
        try:
            status = player.wait(30)
        except subprocess.TimeoutExpired:
            player.kill()
            status = player.wait()
    time.sleep(1.5)  # the last report, sent at shutdown
    agent.stop.set()

    for key in sorted(counters.values):
        log(f"  {key}: {counters.values[key]}")
    rss_growth_kib = after["rss_kib"] - before["rss_kib"]
    if after["thread_names"] != before["thread_names"]:
        log(f"threads by name: {before['thread_names']} -> {after['thread_names']}")
    log(f"exit status {status}; fds {before['fds']} -> {after['fds']}; threads {before['threads']} -> "
        f"{after['threads']}; RSS {before['rss_kib'] / 1024:.1f} -> {after['rss_kib'] / 1024:.1f} MiB "
        f"({rss_growth_kib / 1024:+.2f} MiB)")
    problems = check_reports(agent.lines)
    log(f"reports received: {len(agent.lines)} ({reports_before_stop} before the stop), "
        f"order problems: {len(problems)}")
    for p in problems[:20]:
        log(f"    {p}")

    stderr = open(stderr_path, errors="replace").read()
    summary = re.search(r"playback: Berichte bei Ende – (\d+) erstellt, (\d+) zugestellt, (\d+) verworfen, "
                        r"(\d+) nicht zugestellt", stderr)
    made, delivered, dropped, undelivered = map(int, summary.groups()) if summary else (-1, -1, -1, -1)
    log(f"the player's count: {made} reports made, {delivered} delivered, {dropped} dropped, "
        f"{undelivered} undelivered")
    if status != 0:
        failures.append(f"exit status {status}")
    if any("FAILED" in key for key in counters.values):
        failures.append("a probe failed")
    if problems:
        failures.append("reports out of order or missing")
    if not summary or dropped or undelivered or delivered != made or len(agent.lines) != made:
        failures.append("reports lost: the agent must receive every report the player made")
    if after["fds"] > before["fds"] or after["threads"] > before["threads"]:
        failures.append("descriptors or threads did not return to their starting count")
    if rss_growth_kib >= 2048:
        failures.append("RSS grew by 2 MiB or more")
    if "Sanitizer" in stderr or "runtime error" in stderr:
        failures.append("sanitizer report")
    log("RESULT: " + ("all met" if not failures else "MISSED: " + "; ".join(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
