"""End-to-end test harness: the real shell binary in a real X server (Xvfb), a local web
application server on 127.0.0.1 whose pages take scripted steps from the test and report
back, an HTTPS update server with a test certificate authority, and xdotool/xprop for
what the window system sees.

Everything here is bounded in time and ends only the processes it started, by their id.
"""

import base64
import http.server
import json
import os
import queue
import re
import select
import shutil
import signal
import socketserver
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

APP_PORT = 47811       # the test build's web application origin
FOREIGN_PORT = 47812   # another origin, granted nothing
UPDATE_PORT = 47843    # the test build's update endpoint (https)
TEST_BOUND = 170       # seconds: a hard bound on any one test, within CTest's own

# The page every test page runs: it fetches steps (JavaScript) for its own id and reports
# results. The id is the page's path, "ana" for "/".
PAGE_SCRIPT = r"""
<script>
(function () {
  const id = location.pathname === "/" ? "ana" : location.pathname.replace(/^\/p\//, "");
  window.report = function (value) {
    return fetch("/report?id=" + encodeURIComponent(id), {method: "POST",
      body: JSON.stringify(value === undefined ? null : value)});
  };
  async function poll() {
    try {
      const r = await fetch("/step?id=" + encodeURIComponent(id), {cache: "no-store"});
      const code = await r.text();
      if (code) {
        try { await (0, eval)("(async () => {" + code + "})()"); }
        catch (e) { window.report({step_error: String(e && e.message || e)}); }
      }
    } catch (e) {}
    setTimeout(poll, 100);
  }
  window.addEventListener("load", () => { window.report({loaded: id, title: document.title}); poll(); });
})();
</script>
"""


class WaitFailed(AssertionError):
    """A wait that ran out, with what the scenario's shell, display and X server were doing
    when it did."""

    def __init__(self, what, describe):
        super().__init__(f"{what}\n{describe()}".rstrip("\n"))


def wait_for(pred, timeout, what, describe):
    """Polls `pred` until it gives a true value, which it returns; after `timeout` s a
    WaitFailed names `what` ("... within N s") and `describe()`."""
    deadline = time.monotonic() + timeout
    while True:
        value = pred()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise WaitFailed(f"{what} within {timeout}s", describe)
        time.sleep(0.1)


class Pages:
    """The web application: pages, scripted steps per page id and their reports."""

    def __init__(self):
        self.lock = threading.Lock()
        self.steps = {}     # id -> list of JS texts
        self.reports = {}   # id -> queue of reported values
        self.pages = {}     # path -> (title or None, extra html)
        self.requests = []
        self.held = {}      # path -> (longest hold in seconds, release event)
        self.arrived = {}   # path -> event set when a request for it arrives
        self.describe = lambda: ""  # what a failed wait adds: the scenario's state

    def page(self, path, title=None, body="", hold=None):
        """A page at `path`. With `hold` (seconds), the server keeps each request for it
        waiting that long, or until `release(path)`, before it answers."""
        self.pages[path] = (title, body)
        with self.lock:
            self.arrived.setdefault(path, threading.Event())
            if hold is not None:
                self.held[path] = (hold, threading.Event())

    def release(self, path):
        """Lets the held requests for `path` be answered now."""
        with self.lock:
            held = self.held.get(path)
        if held:
            held[1].set()

    def has_arrived(self, path):
        with self.lock:
            event = self.arrived.get(path)
        return bool(event and event.is_set())

    def step(self, page_id, js):
        with self.lock:
            self.steps.setdefault(page_id, []).append(js)

    def take_step(self, page_id):
        with self.lock:
            lst = self.steps.get(page_id) or []
            return lst.pop(0) if lst else ""

    def report_queue(self, page_id):
        with self.lock:
            return self.reports.setdefault(page_id, queue.Queue())

    def wait_report(self, page_id, pred=lambda v: True, timeout=20):
        q = self.report_queue(page_id)
        deadline = time.time() + timeout
        while time.time() < deadline:
            try:
                v = q.get(timeout=max(0.05, deadline - time.time()))
            except queue.Empty:
                break
            if pred(v):
                return v
        raise WaitFailed(f"no matching report from page {page_id!r} within {timeout}s", self.describe)

    def run(self, page_id, js, timeout=20):
        """Runs `js` (an async function body whose value is reported) in a page."""
        token = f"r{time.time_ns()}"
        self.step(page_id, f"const __v = await (async () => {{ {js} }})();"
                           f"await window.report({{token: {json.dumps(token)}, value: __v}});")
        return self.wait_report(page_id, lambda v: isinstance(v, dict) and v.get("token") == token,
                                timeout)["value"]


def make_app_handler(pages):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *a):
            pass

        def send(self, status, body, ctype="text/html; charset=utf-8"):
            data = body.encode() if isinstance(body, str) else body
            self.send_response(status)
            self.send_header("Content-Type", ctype)
            self.send_header("Content-Length", str(len(data)))
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
            self.wfile.write(data)

        def do_GET(self):
            u = urllib.parse.urlsplit(self.path)
            q = urllib.parse.parse_qs(u.query)
            with pages.lock:
                pages.requests.append(self.path)
                arrived = pages.arrived.get(u.path)
                held = pages.held.get(u.path)
            if arrived:
                arrived.set()
            if u.path == "/step":
                return self.send(200, pages.take_step(q.get("id", [""])[0]), "text/javascript")
            if u.path == "/arrived":
                # Whether a request for a page has come in yet, for page code to ask.
                yes = pages.has_arrived(q.get("path", [""])[0])
                return self.send(200, "yes" if yes else "no", "text/plain")
            if u.path in pages.pages:
                if held:
                    held[1].wait(held[0])
                title, body = pages.pages[u.path]
                head = f"<title>{title}</title>" if title is not None else ""
                html = f"<!doctype html><html><head><meta charset='utf-8'>{head}</head>" \
                       f"<body>{body}{PAGE_SCRIPT}</body></html>"
                return self.send(200, html)
            return self.send(404, "not found", "text/plain")

        def do_POST(self):
            u = urllib.parse.urlsplit(self.path)
            q = urllib.parse.parse_qs(u.query)
            n = int(self.headers.get("Content-Length") or 0)
            data = self.rfile.read(n) if n else b""
            if u.path == "/report":
                try:
                    value = json.loads(data or b"null")
                except ValueError:
                    value = {"raw": data.decode("utf-8", "replace")}
                pages.report_queue(q.get("id", [""])[0]).put(value)
                return self.send(200, "", "text/plain")
            return self.send(404, "", "text/plain")

    return Handler


class ThreadingServer(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def serve(port, handler, context=None):
    server = ThreadingServer(("127.0.0.1", port), handler)
    if context is not None:
        server.socket = context.wrap_socket(server.socket, server_side=True)
    t = threading.Thread(target=server.serve_forever, daemon=True)
    t.start()
    return server


def make_test_ca(folder, keys, foreign=False):
    """A server certificate for 127.0.0.1 signed by the test build's own authority, which
    the build made once in the keys folder and compiled into the test program as its only
    trusted root; or, when `foreign`, by an authority made here that nothing trusts."""
    def run(*args):
        subprocess.run(args, check=True, cwd=folder, capture_output=True, timeout=60)
    ca, ca_key = os.path.join(keys, "ca.pem"), os.path.join(keys, "ca.key")
    if foreign:
        ca, ca_key = os.path.join(folder, "foreign-ca.pem"), os.path.join(folder, "foreign-ca.key")
        run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
            "-subj", "/CN=kabuk e2e foreign CA", "-keyout", ca_key, "-out", ca)
    run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1",
        "-keyout", "server.key", "-out", "server.csr")
    with open(os.path.join(folder, "ext.cnf"), "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                "extendedKeyUsage=serverAuth\n")
    run("openssl", "x509", "-req", "-in", "server.csr", "-CA", ca, "-CAkey", ca_key,
        "-CAcreateserial", "-CAserial", os.path.join(folder, "ca.srl"), "-days", "2",
        "-extfile", "ext.cnf", "-out", "server.pem")
    return ca, os.path.join(folder, "server.pem"), os.path.join(folder, "server.key")


class UpdateServer:
    """The update endpoint: routes of path -> (status, content type, body bytes)."""

    def __init__(self, folder, keys, foreign_ca=False):
        self.ca, cert, key = make_test_ca(folder, keys, foreign_ca)
        self.routes = {}
        self.requests = []
        self.handshakes = 0  # connections accepted, whether their handshake succeeded or not
        self.lock = threading.Lock()
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *a):
                pass

            def do_GET(self):
                with outer.lock:
                    outer.requests.append((self.path, dict(self.headers)))
                    route = outer.routes.get(self.path)
                status, ctype, body = route if route else (404, "text/plain", b"not found")
                self.send_response(status)
                self.send_header("Content-Type", ctype)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(cert, key)
        self.server = serve(UPDATE_PORT, Handler, ctx)
        accept = self.server.get_request

        def counting_accept():
            with outer.lock:
                outer.handshakes += 1
            return accept()  # the TLS handshake happens here
        self.server.get_request = counting_accept

    def set(self, path, status, ctype, body):
        with self.lock:
            self.routes[path] = (status, ctype, body if isinstance(body, bytes) else body.encode())

    def connections(self):
        with self.lock:
            return self.handshakes

    def count(self, path):
        with self.lock:
            return sum(1 for p, _ in self.requests if p == path)

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def end_process(proc):
    """Ends a process we started, by its id: SIGTERM, then SIGKILL after 5 s."""
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


# A line of the X server's record of clients (its -audit 2).
CLIENT_RECORD = re.compile(r"AUDIT: .*?: \d+: client (\d+) (connected|disconnected|rejected)(.*)")


class Display:
    """An Xvfb server of our own on a free display number. Its output, with a line for each
    client that connects or leaves, goes to `log_path`.

    It runs with -noreset: by default an X server resets when its last client leaves and
    drops every connection that is still being opened then, so a shell starting while a
    probe (xdotool, xprop) ends would find no display."""

    def __init__(self, log_path, width=1920, height=1080):
        self.log_path = log_path
        self.describe = lambda: ""  # what a failed wait adds: the scenario's state
        r, w = os.pipe()
        with open(log_path, "wb") as log:
            self.proc = subprocess.Popen(
                ["Xvfb", "-displayfd", str(w), "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp",
                 "-noreset", "-audit", "2"],
                pass_fds=(w,), stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        os.close(w)
        # The number is written once the server accepts clients.
        with os.fdopen(r) as f:
            number = f.readline().strip()
        if not number:
            self.proc.wait()
            raise RuntimeError(f"Xvfb did not start ({how_it_ended(self.proc.returncode)}):\n"
                               + tail(self.server_output()))
        self.name = ":" + number
        self.env = dict(os.environ, DISPLAY=self.name)

    def x(self, *args, check=True, timeout=10, describe=None):
        """Runs an X client on this display; its output. A client that fails (with `check`) or
        runs past `timeout` s fails with what `describe` (the scenario's state) says."""
        describe = describe or self.describe
        with subprocess.Popen(list(args), env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True) as client:
            try:
                out, err = client.communicate(timeout=timeout)
            except subprocess.TimeoutExpired:
                doing = process_doing(client.pid)
                client.kill()
                out, err = client.communicate()
                raise WaitFailed(f"{args} (pid {client.pid}) did not end within {timeout}s; it was {doing}; "
                                 f"it said: {err.strip() or '(nothing)'}", describe) from None
        if check and client.returncode != 0:
            raise WaitFailed(f"{args} failed: {err.strip()}", describe)
        return out

    def windows_named(self, name, visible=True):
        args = ["xdotool", "search"] + (["--onlyvisible"] if visible else []) + ["--name", f"^{name}$"]
        out = self.x(*args, check=False)
        return [w for w in out.split() if w]

    def wait_window(self, name, timeout=25, visible=True):
        ws = wait_for(lambda: self.windows_named(name, visible), timeout,
                      f"no window named {name!r}", self.describe)
        return ws[0]

    def wait_no_window(self, name, timeout=15):
        wait_for(lambda: not self.windows_named(name), timeout, f"window {name!r} still shown",
                 self.describe)

    def windows(self):
        """The top-level windows: (id, name or None, whether shown), as the server lists them."""
        # Said on a failure: these fail on their own, without describing the scenario again.
        quiet = lambda: ""
        shown = {int(w) for w in self.x("xdotool", "search", "--onlyvisible", "--name", "", check=False,
                                        describe=quiet).split()}
        out = []
        for line in self.x("xwininfo", "-root", "-children", describe=quiet).splitlines():
            m = re.match(r"\s*(0x[0-9a-f]+) (?:\"(.*)\"|\(has no name\)):", line)
            if m:
                out.append((m.group(1), m.group(2), int(m.group(1), 16) in shown))
        return out

    def server_output(self, shell_pid=None):
        """What the X server has written: its own messages, and of its record of clients the
        connections of `shell_pid`, those still open and those that ended before they were
        set up; the others that came and went (the harness's probes, mostly) are counted."""
        try:
            with open(self.log_path, "rb") as f:
                text = f.read().decode("utf-8", "replace")
        except OSError as e:
            return f"(not readable: {e})"
        kept, open_by, came_and_went = [], {}, 0  # kept: (line number, line)
        for n, line in enumerate(text.splitlines()):
            m = CLIENT_RECORD.match(line)
            if not m:
                kept.append((n, line))
            elif m.group(2) == "connected":
                pid = re.search(r"pid=(\d+)", m.group(3))
                open_by[m.group(1)] = (int(pid.group(1)) if pid else None, (n, line))
            elif m.group(2) != "disconnected":
                kept.append((n, line))
            elif m.group(1) not in open_by:
                kept.append((n, line + " (before its connection was set up)"))
            else:
                pid, opened = open_by.pop(m.group(1))
                if pid is not None and pid == shell_pid:
                    kept += [opened, (n, line)]
                else:
                    came_and_went += 1
        still_open = [(n, f"{line} [{process_doing(pid, name_only=True)}]") for pid, (n, line) in open_by.values()]
        kept = [line for _, line in sorted(kept + still_open)]
        if came_and_went:
            kept.append(f"({came_and_went} other connections came and went)")
        return "\n".join(kept)

    def geometry(self, wid):
        out = self.x("xdotool", "getwindowgeometry", "--shell", wid)
        g = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])

    def name_of(self, wid):
        return self.x("xdotool", "getwindowname", wid).rstrip("\n")

    def prop(self, wid, name):
        return self.x("xprop", "-id", wid, name, check=False)

    def screenshot(self, path):
        self.x("import", "-window", "root", path, timeout=30)

    def close(self):
        end_process(self.proc)


def proc_stat(pid):
    """A process's name and the fields of /proc/PID/stat after it (state, parent, group, ...)."""
    with open(f"/proc/{pid}/stat") as f:
        stat = f.read()
    return stat[stat.index("(") + 1:stat.rindex(")")], stat[stat.rindex(")") + 2:].split()


def process_doing(pid, name_only=False):
    """A process's name and, unless `name_only`, its state and where in the kernel it waits."""
    try:
        name, fields = proc_stat(pid)
        if name_only:
            return name
        state = fields[0]
        with open(f"/proc/{pid}/wchan") as f:
            wchan = f.read().strip() or "-"
        return f"{name}, state {state}, waiting in {wchan}"
    except (OSError, ValueError, IndexError, TypeError):
        return "gone"


def tail(text, lines=60):
    """The last `lines` lines of `text`, indented, or "(empty)"."""
    kept = text.rstrip("\n").splitlines()[-lines:]
    return "\n".join("    " + line for line in kept) if kept else "    (empty)"


def how_it_ended(code):
    if code is None:
        return "still running"
    if code < 0:
        return f"ended by signal {-code}"
    return f"ended with exit code {code}"


class SessionBus:
    """A D-Bus session bus of the scenario's own, with a runtime folder of its own, so that
    what the shell's toolkit starts on a session bus (the accessibility bus and its registry)
    is the scenario's alone and ends with it. Without one, the toolkit would start a bus
    for the display by itself, which outlives the test and keeps its sockets under the
    user's home, per display number, where the next test on that number finds them."""

    def __init__(self, folder, display):
        self.runtime = os.path.join(folder, "runtime")
        os.mkdir(self.runtime, 0o700)
        self.log_path = os.path.join(folder, "bus.log")
        env = dict(display.env, XDG_RUNTIME_DIR=self.runtime)
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        with open(self.log_path, "wb") as log:
            # A process group of its own: what the bus starts is ended with it, by the group's id.
            self.proc = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                         env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                         stderr=log, start_new_session=True)
        ready = select.select([self.proc.stdout], [], [], 15)[0]
        self.address = self.proc.stdout.readline().decode().strip() if ready else ""
        if not self.address:
            self.close()
            with open(self.log_path, "rb") as f:
                said = f.read().decode("utf-8", "replace")
            raise RuntimeError("the session bus did not start; it wrote:\n" + tail(said))
        self.env = {"XDG_RUNTIME_DIR": self.runtime, "DBUS_SESSION_BUS_ADDRESS": self.address}

    def close(self):
        for sig, wait in ((signal.SIGTERM, 5), (signal.SIGKILL, 5)):
            try:
                os.killpg(self.proc.pid, sig)
            except ProcessLookupError:
                break
            deadline = time.monotonic() + wait
            while time.monotonic() < deadline and group_alive(self.proc.pid):
                self.proc.poll()
                time.sleep(0.05)
        self.proc.wait()
        self.proc.stdout.close()


def group_alive(pgid):
    """Whether a process group has a member that has not ended."""
    try:
        os.killpg(pgid, 0)
    except ProcessLookupError:
        return False
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                _, fields = proc_stat(entry)
            except OSError:
                continue
            if int(fields[2]) == pgid and fields[0] != "Z":
                return True
    return False


class Shell:
    """The shell binary under test."""

    def __init__(self, binary, display, extra_env=None, args=(), describe=lambda: ""):
        env = dict(display.env)
        env.update(extra_env or {})
        self.describe = describe
        self.stderr_path = tempfile.mktemp(prefix="kabuk-e2e-stderr-")
        self.stderr = open(self.stderr_path, "wb")
        self.proc = subprocess.Popen([binary, *args], env=env, stdout=subprocess.DEVNULL,
                                     stderr=self.stderr)

    def wait(self, timeout=20):
        """The exit code, once the process has ended; a WaitFailed if it runs on."""
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise WaitFailed(f"the shell did not end within {timeout}s", self.describe) from None

    def exits_with(self, code, timeout=20):
        """Waits for the end and checks its exit code."""
        got = self.wait(timeout)
        if got != code:
            raise AssertionError(f"the shell should have ended with exit code {code}\n{self.describe()}")

    def running(self):
        return self.proc.poll() is None

    def check_running(self):
        if not self.running():
            raise AssertionError(f"the shell should still run\n{self.describe()}")

    def stderr_text(self):
        self.stderr.flush()
        with open(self.stderr_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def close(self):
        end_process(self.proc)
        self.stderr.close()
        try:
            os.unlink(self.stderr_path)
        except OSError:
            pass


class Scenario:
    """One end-to-end run: display, servers and the shell; torn down whatever happens."""

    current = None  # the scenario a test is in, for the bound on the whole test

    def __init__(self, binary, with_update_server=False, foreign_ca=False):
        self.binary = binary if isinstance(binary, str) else binary.shell
        self.tmp = tempfile.mkdtemp(prefix="kabuk-e2e-")
        self.display, self.bus, self.servers, self.update, self.shell = None, None, [], None, None
        try:
            self.display = Display(os.path.join(self.tmp, "xvfb.log"))
            self.bus = SessionBus(self.tmp, self.display)
            self.pages = Pages()
            self.servers = [serve(APP_PORT, make_app_handler(self.pages)),
                            serve(FOREIGN_PORT, make_app_handler(self.pages))]
            self.update = UpdateServer(self.tmp, binary.keys, foreign_ca) if with_update_server else None
        except BaseException:
            self.__exit__()
            raise
        self.display.describe = self.pages.describe = self.state

    def start(self, extra_env=None, args=()):
        env = {"TMPDIR": self.tmp, **self.bus.env}
        env.update(extra_env or {})
        self.shell = Shell(self.binary, self.display, env, args, self.state)
        return self.shell

    def wait_for(self, pred, timeout, what):
        return wait_for(pred, timeout, what, self.state)

    def state(self):
        """What the shell, the display and the X server are doing, for a failure's text."""
        out = []
        if self.shell is None:
            out.append("the shell: not started")
        else:
            out.append(f"the shell (pid {self.shell.proc.pid}): {how_it_ended(self.shell.proc.poll())}")
            out.append("its stderr:\n" + tail(self.shell.stderr_text()))
        try:
            windows = self.display.windows()
            listed = [f"    {wid} {'(no name)' if name is None else repr(name)} {'shown' if shown else 'hidden'}"
                      for wid, name, shown in windows]
            out.append(f"the display {self.display.name} holds {len(windows)} top-level windows"
                       + (":\n" + "\n".join(listed) if listed else ""))
        except Exception as e:  # a failure's text must not fail itself
            out.append(f"the display {self.display.name}: its windows could not be listed: {e}")
        out.append(f"the X server (pid {self.display.proc.pid}): {how_it_ended(self.display.proc.poll())}; "
                   f"its output:\n" + tail(self.display.server_output(self.shell and self.shell.proc.pid)))
        return "\n".join(out)

    def __enter__(self):
        Scenario.current = self
        return self

    def __exit__(self, *exc):
        Scenario.current = None
        if self.shell:
            self.shell.close()
        for s in self.servers:
            s.shutdown()
            s.server_close()
        if self.update:
            self.update.close()
        if self.bus:
            self.bus.close()
        if self.display:
            self.display.close()
        shutil.rmtree(self.tmp, ignore_errors=True)
        return False


class Build:
    """What CTest hands a scenario: the test build, the broken builds, the test key and the
    libraries that link libcurl (curl_neighbour.c), by the libcurl each links."""

    def __init__(self, argv):
        self.shell, self.bad_url_shell, self.keys = argv[0], argv[1], argv[2]
        self.http_endpoint_shell = argv[3]
        self.curl_neighbours = {"libcurl.so.4": argv[4], "libcurl-gnutls.so.4": argv[5]}
        self.secret_key = os.path.join(self.keys, "test.key")
        self.public_key = os.path.join(self.keys, "test.pub")


def main(tests):
    """`python3 test_x.py --list` names the tests; `python3 test_x.py NAME SHELL BAD KEYS HTTP
    NEIGHBOUR NEIGHBOUR_GNUTLS` runs one."""
    if sys.argv[1] == "--list":
        print("\n".join(tests))
        return
    name = sys.argv[1]

    def out_of_time(signum, frame):
        # Raised in the test's own code, so the scenario is torn down and says what it saw.
        current = Scenario.current
        raise WaitFailed(f"the test did not end within {TEST_BOUND}s",
                         current.state if current else lambda: "")
    signal.signal(signal.SIGALRM, out_of_time)
    # Ended from outside (CTest's own time-out, a stopped stress run): tear down first.
    signal.signal(signal.SIGTERM, lambda signum, frame: sys.exit(f"e2e {name}: ended by signal {signum}"))
    signal.alarm(TEST_BOUND)
    tests[name](Build(sys.argv[2:]))
    print(f"e2e {name}: passed")
