#!/usr/bin/env python3
"""A small HTTP(S) server for tests, bound to 127.0.0.1 on a free port.

Routes come as JSON (inline text with --routes, or a file with --routes-file):

    {"/path?query": {"status": 200,
                     "headers": [["Content-Type", "application/json"]] | {"Name": "v"},
                     "body": "text" | "body_file": "/some/file" | "body_b64": "...",
                     "close_mid_body": false,
                     "redirect": "/other"}}

A request is matched by its whole target (path and query) first, then by its path alone,
then by the route "*". Unknown targets get 404. "redirect" answers 302 (or "status" if it
is a 3xx) with that Location. "close_mid_body" announces the full Content-Length, sends
half of the body and closes the connection. "stall" sends the header block (with the
route's own Content-Length, if it gives one) and then nothing, until the client hangs up or
"stall_seconds" (default 10) have passed, when it closes the connection. "interim" is a list
of 1xx statuses sent, each with the header "X-Interim: <status>", before the final answer,
which nothing asked for. "endless" sends a chunked body that repeats
"body" (or 16 KiB of filler) until the client hangs up, or until "endless_limit" bytes
(default 64 MiB) have gone out, when it ends the body properly; with --sent-log, the number
of body bytes written for each such answer is appended there as one JSON line: target,
bytes sent, and whether the limit was reached. A "stall" answer is logged there too, with
no bytes sent, and "complete" telling whether its time ran out before the client hung up.

Every request is appended to --log as one JSON line: method, target, HTTP version and
headers (in order).
The port is printed on standard output once the server listens. The server ends by
itself after --lifetime seconds (default 120), or on SIGTERM.
"""

import argparse
import base64
import http.server
import json
import os
import select
import signal
import ssl
import sys
import threading
import time


def load_body(route):
    if "body_file" in route:
        with open(route["body_file"], "rb") as f:
            return f.read()
    if "body_b64" in route:
        return base64.b64decode(route["body_b64"])
    body = route.get("body", "")
    return body.encode("utf-8") if isinstance(body, str) else bytes(body)


def route_headers(route):
    """The route's headers: a list of [name, value] pairs, or an object."""
    headers = route.get("headers", [])
    if isinstance(headers, dict):
        return list(headers.items())
    return [tuple(h) for h in headers]


def log_sent(handler, sent, complete, sent_log, log_lock):
    """Appends to the sent log how an endless or stalled answer ended."""
    if not sent_log:
        return
    with log_lock:
        with open(sent_log, "a", encoding="utf-8") as f:
            f.write(json.dumps({"target": handler.path, "sent": sent,
                                "complete": complete}) + "\n")


def send_endless(handler, route, sent_log, log_lock):
    part = load_body(route) or b"x" * 16384
    limit = int(route.get("endless_limit", 64 * 1024 * 1024))
    chunk = b"%x\r\n" % len(part) + part + b"\r\n"
    sent = 0
    complete = False
    try:
        while sent < limit:
            handler.wfile.write(chunk)
            sent += len(part)
        handler.wfile.write(b"0\r\n\r\n")
        handler.wfile.flush()
        complete = True
    except OSError:
        handler.close_connection = True
    log_sent(handler, sent, complete, sent_log, log_lock)


def wait_for_hang_up(connection, seconds):
    """Waits until the peer closes `connection` or `seconds` pass; true when it closed."""
    deadline = time.monotonic() + seconds
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            return False
        readable, _, _ = select.select([connection], [], [], left)
        if not readable:
            continue
        try:
            if not connection.recv(1):
                return True
        except ssl.SSLWantReadError:
            continue
        except OSError:
            return True


def send_stall(handler, route, sent_log, log_lock):
    handler.wfile.flush()
    seconds = float(route.get("stall_seconds", 10))
    hung_up = wait_for_hang_up(handler.connection, seconds)
    handler.close_connection = True
    log_sent(handler, 0, not hung_up, sent_log, log_lock)


def make_handler(routes, log_path, log_lock, sent_log=None):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, fmt, *args):  # keep the test output clean
            pass

        def record(self):
            if not log_path:
                return
            entry = {"method": self.command, "target": self.path,
                     "version": self.request_version,
                     "headers": [[k, v] for k, v in self.headers.items()]}
            with log_lock:
                with open(log_path, "a", encoding="utf-8") as f:
                    f.write(json.dumps(entry) + "\n")

        def find_route(self):
            if self.path in routes:
                return routes[self.path]
            path = self.path.split("?", 1)[0]
            if path in routes:
                return routes[path]
            return routes.get("*")

        def answer(self):
            self.record()
            route = self.find_route()
            if route is None:
                body = b"not found"
                self.send_response(404)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
                return
            if "redirect" in route:
                status = route.get("status", 302)
                if not 300 <= status < 400:
                    status = 302
                self.send_response(status)
                self.send_header("Location", route["redirect"])
                self.send_header("Content-Length", "0")
                for name, value in route_headers(route):
                    self.send_header(name, value)
                self.end_headers()
                return
            status = route.get("status", 200)
            body = load_body(route)
            for interim in route.get("interim", []):
                self.send_response_only(interim)
                self.send_header("X-Interim", str(interim))
                self.end_headers()
            self.send_response(status)
            names = set()
            for name, value in route_headers(route):
                names.add(name.lower())
                self.send_header(name, value)
            no_body = status == 204 or status == 304 or 100 <= status < 200
            if route.get("endless") and not no_body and self.command != "HEAD":
                self.send_header("Transfer-Encoding", "chunked")
                self.end_headers()
                send_endless(self, route, sent_log, log_lock)
                return
            if route.get("stall"):
                self.end_headers()
                send_stall(self, route, sent_log, log_lock)
                return
            if not no_body and "content-length" not in names:
                self.send_header("Content-Length", str(len(body)))
            if route.get("close_mid_body"):
                self.send_header("Connection", "close")
            self.end_headers()
            if no_body or self.command == "HEAD":
                return
            if route.get("close_mid_body"):
                self.wfile.write(body[: len(body) // 2])
                self.wfile.flush()
                self.close_connection = True
                try:
                    self.connection.shutdown(2)
                except OSError:
                    pass
                return
            self.wfile.write(body)

        def do_GET(self):
            self.answer()

        def do_HEAD(self):
            self.answer()

        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0") or "0")
            if length:
                self.rfile.read(length)
            self.answer()

    return Handler


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # Failed handshakes and clients that hang up are part of the tests.
        pass


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--routes")
    ap.add_argument("--routes-file")
    ap.add_argument("--cert")
    ap.add_argument("--key")
    ap.add_argument("--plain", action="store_true", help="serve plain HTTP")
    ap.add_argument("--log")
    ap.add_argument("--sent-log")
    ap.add_argument("--lifetime", type=float, default=120.0)
    args = ap.parse_args()

    if args.routes_file:
        with open(args.routes_file, encoding="utf-8") as f:
            routes = json.load(f)
    else:
        routes = json.loads(args.routes or "{}")

    server = Server(("127.0.0.1", 0), make_handler(routes, args.log, threading.Lock(),
                                                            args.sent_log))
    if not args.plain:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(args.cert, args.key)
        # The handshake happens on first use, in the connection's own thread.
        server.socket = ctx.wrap_socket(server.socket, server_side=True,
                                        do_handshake_on_connect=False)

    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    timer = threading.Timer(args.lifetime, lambda: os._exit(0))
    timer.daemon = True
    timer.start()

    sys.stdout.write("%d\n" % server.server_address[1])
    sys.stdout.flush()
    server.serve_forever()


if __name__ == "__main__":
    main()
