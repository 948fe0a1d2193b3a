"""Shared parts of the benchmark harnesses (startup_bench.py, bridge_bench.py), standard
library only: an X server and a session bus of the harness's own, a page server on
127.0.0.1, the process tree of a measured command with its CPU and memory, and its end.

The harness is a child subreaper, so a process that a measured command leaves behind stays
below the harness: it is counted in the command's tree and ended with it."""

import ctypes
import http.server
import json
import os
import select
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

PAGE_SIZE = os.sysconf("SC_PAGE_SIZE")
CLK_TCK = os.sysconf("SC_CLK_TCK")
PR_SET_CHILD_SUBREAPER = 36
_libc = ctypes.CDLL(None, use_errno=True)

# Runs a program as a child subreaper (the setting survives exec): the session bus, so that
# the services it starts, and anything they leave behind, stay below it and out of the
# measured trees.
_SUBREAPER_EXEC = ("import ctypes, os, sys; ctypes.CDLL(None).prctl(%d, 1, 0, 0, 0); "
                   "os.execvp(sys.argv[1], sys.argv[1:])" % PR_SET_CHILD_SUBREAPER)


def log(message):
    print(message, file=sys.stderr, flush=True)


def stop_on_signals():
    """SIGINT, SIGTERM and SIGHUP end the harness through its clean-up (KeyboardInterrupt)."""
    def stop(signum, frame):
        raise KeyboardInterrupt
    for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(s, stop)


# ----------------------------------------------------------------------------- processes

def read_stat(pid):
    try:
        with open("/proc/%d/stat" % pid, "rb") as f:
            data = f.read()
    except OSError:
        return None
    fields = data[data.rfind(b")") + 2:].split()
    return {
        "state": fields[0].decode(),
        "ppid": int(fields[1]),
        "ticks": int(fields[11]) + int(fields[12]),        # utime + stime
        "child_ticks": int(fields[13]) + int(fields[14]),  # of the children it has reaped
        "threads": int(fields[17]),
        "rss": int(fields[21]) * PAGE_SIZE,
    }


def processes():
    out = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            st = read_stat(int(name))
            if st:
                out[int(name)] = st
    return out


def descendants(procs, root, skip=()):
    """Every process below `root`, leaving out those in `skip` and all below them."""
    children = {}
    for pid, st in procs.items():
        children.setdefault(st["ppid"], []).append(pid)
    out, todo = [], [p for p in children.get(root, []) if p not in skip]
    while todo:
        pid = todo.pop()
        out.append(pid)
        todo.extend(p for p in children.get(pid, []) if p not in skip)
    return out


def process_cpu_ms(pid, st):
    """CPU of a process (all its threads, ended ones too; ns precise from its process CPU
    clock, ticks for a zombie) and of the children it has reaped. Summed over a tree this is
    kept when a member ends and its parent, also a member, reaps it, so the difference of two
    sums is what the tree used in between."""
    own = None
    clock = ctypes.c_int()
    if _libc.clock_getcpuclockid(pid, ctypes.byref(clock)) == 0:
        try:
            own = time.clock_gettime(clock.value) * 1e3
        except OSError:
            own = None
    if own is None:
        own = st["ticks"] * 1e3 / CLK_TCK
    return own + st["child_ticks"] * 1e3 / CLK_TCK


def tree_cpu_ms(procs, tree):
    return sum(process_cpu_ms(pid, procs[pid]) for pid in tree)


def tree_memory(procs, tree):
    """Resident and proportional set sizes of the tree, in bytes."""
    rss = sum(procs[pid]["rss"] for pid in tree)
    pss = 0
    for pid in tree:
        try:
            with open("/proc/%d/smaps_rollup" % pid) as f:
                for line in f:
                    if line.startswith("Pss:"):
                        pss += int(line.split()[1]) * 1024
                        break
        except OSError:
            pass
    return rss, pss


# ----------------------------------------------------------------------------- session

class Session:
    """The harness's own Xvfb (on a free display) and session bus, for every command of a
    run; and the commands' start, process trees and end."""

    def __init__(self, screen="1920x1080x24"):
        self.screen = screen
        self.infra = []  # Popen of the X server and the bus, oldest first
        self.tmp = tempfile.mkdtemp(prefix="kabuk-bench-")
        self.env = dict(os.environ)

    def start(self):
        if _libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
            log("warning: not a child subreaper; processes a command leaves behind are not counted")
        read_end, write_end = os.pipe()
        with open(os.path.join(self.tmp, "xvfb.log"), "wb") as xlog:
            xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", self.screen,
                                     "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,),
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=xlog)
        os.close(write_end)
        self.infra.append(xvfb)
        number = _read_line(read_end, 15)
        os.close(read_end)
        if not number:
            # The log goes with the session's folder: say what it holds here.
            raise RuntimeError("Xvfb did not come up (%s); it wrote:\n%s" % (
                "exit code %s" % xvfb.poll() if xvfb.poll() is not None else "still running",
                last_lines(os.path.join(self.tmp, "xvfb.log"))))
        self.env["DISPLAY"] = ":" + number
        self.env.pop("WAYLAND_DISPLAY", None)
        if not self.env.get("XDG_RUNTIME_DIR"):
            runtime = os.path.join(self.tmp, "runtime")
            os.mkdir(runtime, 0o700)
            self.env["XDG_RUNTIME_DIR"] = runtime
        if shutil.which("dbus-daemon"):
            bus = subprocess.Popen([sys.executable, "-c", _SUBREAPER_EXEC, "dbus-daemon", "--session", "--nofork",
                                    "--print-address=1"], env=self.env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            self.infra.append(bus)
            address = _read_line(bus.stdout.fileno(), 15)
            if address:
                self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        return self.env["DISPLAY"]

    def start_command(self, argv):
        """Starts one command, its output going to a file of the session's own (the last
        command's: `output` reads it)."""
        with open(self.output_path(), "wb") as output:
            return subprocess.Popen(argv, env=self.env, stdin=subprocess.DEVNULL, stdout=output,
                                    stderr=subprocess.STDOUT, start_new_session=True)

    def output_path(self):
        return os.path.join(self.tmp, "command.log")

    def failure(self, command, what):
        """`what`, with how the command stands and the last lines it wrote: a failed run's
        error."""
        code = command.poll()
        return "%s (%s); its last output:\n%s" % (
            what, "still running" if code is None else "exit code %s" % code, last_lines(self.output_path()))

    def tree(self):
        """The processes and the measured tree: everything below the harness but the X
        server, the bus and what is below them."""
        procs = processes()
        return procs, descendants(procs, os.getpid(), {p.pid for p in self.infra})

    def end_command(self, command, term_wait=3.0):
        """Ends every process of the tree, by id: SIGTERM, then SIGKILL to what is left after
        `term_wait` s; reaps those that came to the harness."""
        for sig, wait in ((signal.SIGTERM, term_wait), (signal.SIGKILL, 5.0)):
            if not self._live_tree():
                break
            for pid in self._live_tree():
                try:
                    os.kill(pid, sig)
                except OSError:
                    pass
            deadline = time.monotonic() + wait
            while time.monotonic() < deadline and self._live_tree():
                command.poll()
                self._reap(command.pid)
                time.sleep(0.05)
        try:
            command.wait(5)
        except subprocess.TimeoutExpired:
            log("warning: command %d did not end" % command.pid)
        for _ in range(20):
            self._reap(command.pid)
            if not self.tree()[1]:
                break
            time.sleep(0.05)

    def stop(self):
        for p in reversed(self.infra):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        # what the bus's services left behind came to the harness: end it by id
        for sig in (signal.SIGTERM, signal.SIGKILL):
            procs = processes()
            left = [pid for pid in descendants(procs, os.getpid()) if procs[pid]["state"] != "Z"]
            if not left:
                break
            for pid in left:
                try:
                    os.kill(pid, sig)
                except OSError:
                    pass
            time.sleep(1)
            self._reap()
        self._reap()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def _live_tree(self):
        procs, tree = self.tree()
        return [pid for pid in tree if procs[pid]["state"] != "Z"]

    def _reap(self, *tracked):
        """Reaps the harness's zombie children but those a Popen waits for."""
        skip = set(tracked) | {p.pid for p in self.infra}
        for pid, st in processes().items():
            if st["ppid"] == os.getpid() and st["state"] == "Z" and pid not in skip:
                try:
                    os.waitpid(pid, os.WNOHANG)
                except ChildProcessError:
                    pass


def last_lines(path, count=20):
    """The last `count` lines of a file, indented; "(nothing)" for none."""
    try:
        with open(path, "rb") as f:
            lines = f.read().decode(errors="replace").splitlines()[-count:]
    except OSError as e:
        return "    (not readable: %s)" % e
    return "\n".join("    " + line for line in lines) if lines else "    (nothing)"


def _read_line(fd, timeout):
    data = b""
    deadline = time.monotonic() + timeout
    while not data.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            break
        chunk = os.read(fd, 256)
        if not chunk:
            break
        data += chunk
    return data.decode(errors="replace").strip()


# ----------------------------------------------------------------------------- page server

class PageServer:
    """Serves `files` ({path: (content type, bytes)}) on 127.0.0.1:PORT, answers the paths
    in `beacons` with 204, and keeps, for the run in progress, when each path was first
    asked for and the body of each POST."""

    def __init__(self, port, files, beacons=()):
        self.files = files
        self.beacons = set(beacons)
        self.cond = threading.Condition()
        self.seen = {}
        self.posted = {}
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                path = server._note(self.path, None)
                if path in server.files:
                    kind, body = server.files[path]
                    self._answer(200, kind, body)
                elif path in server.beacons:
                    self._answer(204, None, b"")
                else:
                    self._answer(404, "text/plain", b"not found\n")

            def do_POST(self):
                body = self.rfile.read(int(self.headers.get("Content-Length") or 0))
                server._note(self.path, body)
                self._answer(204, None, b"")

            def _answer(self, status, kind, body):
                self.send_response(status)
                if kind:
                    self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(body)

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
        self.httpd.daemon_threads = True
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def _note(self, raw_path, body):
        now = time.monotonic()
        path = urllib.parse.urlsplit(raw_path).path
        with self.cond:
            self.seen.setdefault(path, now)
            if body is not None:
                self.posted.setdefault(path, body)
            self.cond.notify_all()
        return path

    def new_run(self):
        with self.cond:
            self.seen.clear()
            self.posted.clear()

    def wait(self, path, command, timeout):
        """When `path` was first asked for in this run; None if `command` ended or `timeout`
        s passed first."""
        deadline = time.monotonic() + timeout
        with self.cond:
            while path not in self.seen:
                left = deadline - time.monotonic()
                if left <= 0 or command.poll() is not None:
                    return None
                self.cond.wait(min(left, 0.1))
            return self.seen[path]

    def first(self, path):
        with self.cond:
            return self.seen.get(path)

    def body(self, path):
        with self.cond:
            return self.posted.get(path)

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def run_interleaved(name, a, files, rounds, run_one, banner="", beacons=()):
    """Serves FILES on 127.0.0.1:a.port and runs the --cmd commands (`{url}` put in) in turn,
    ROUNDS rounds, on a session of the harness's own; run_one(session, server, round, label,
    argv) measures one run. True when it was interrupted."""
    url = "http://127.0.0.1:%d/" % a.port
    commands = [(label, [w.replace("{url}", url) for w in shlex.split(cmd)]) for label, cmd in a.cmd]
    stop_on_signals()
    session = Session()
    server = None
    try:
        server = PageServer(a.port, files, beacons=list(beacons))
        display = session.start()
        log("%s: page %s on display %s; %s" % (name, url, display, banner))
        for rnd in range(rounds):
            for label, argv in commands:
                run_one(session, server, rnd, label, argv)
                time.sleep(a.gap)
    except KeyboardInterrupt:
        log("%s: interrupted" % name)
        return True
    finally:
        if server:
            server.close()
        session.stop()
    return False


def distinct_labels(ap, a):
    """The --cmd labels, each once; an error when two are the same."""
    labels = [label for label, _ in a.cmd]
    if len(set(labels)) != len(labels):
        ap.error("labels must differ")
    return labels


def write_json(path, a, results):
    if path:
        with open(path, "w") as f:
            json.dump({"settings": vars(a), "results": results}, f, indent=1)
