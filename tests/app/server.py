#!/usr/bin/env python3
"""The installer's fixture server: 127.0.0.1 on a port the OS picks (printed
first), TLS with --cert and --key, files from the folder --root names.
Routes:
  /vensol/versions.json        ROOT/versions.json; while ROOT/versions.fail
                               holds status lines, each request answers the
                               first one and removes it
  /vensol/windows/V/NAME       ROOT/packages/V/NAME; the versions "403",
                               "404" and "500" answer that status, "slow"
                               sends the package in small pieces, "truncated"
                               closes halfway, "loop" redirects to itself,
                               "oversized" announces 1 GiB
While ROOT/redirect.json maps a path to a URL, a request for that path
answers 302 with that Location. With --silence tcp (or tls) the server
answers its first request, then holds every later connection without a
word, before the TLS handshake (or after it), and notes in ROOT/closed.log
when the client closes one.
While ROOT/versions.hold exists (at most 30 s), a request for the versions
list waits, so that the screen before it can be seen. With --rate B a
package (of the routes above that send it whole) comes at about B bytes a
second, as over a slow link.
Every request path is appended to ROOT/requests.log.
"""
import argparse
import json
import os
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "http"))
import test_server  # noqa: E402

ROOT = None
RATE = 0  # package bytes a second; 0 sends at once


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def send_body(self, status, body, kind="application/octet-stream", headers=()):
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        path = urllib.parse.urlsplit(self.path).path
        with open(os.path.join(ROOT, "requests.log"), "a") as log:
            log.write(self.path + "\n")
        redirects = os.path.join(ROOT, "redirect.json")
        if os.path.exists(redirects):
            with open(redirects) as f:
                location = json.load(f).get(path)
            if location:
                self.send_body(302, b"", headers=[("Location", location)])
                return
        if path == "/vensol/versions.json":
            hold, give_up = os.path.join(ROOT, "versions.hold"), time.monotonic() + 30
            while os.path.exists(hold) and time.monotonic() < give_up:
                time.sleep(0.05)
            fail = os.path.join(ROOT, "versions.fail")
            if os.path.exists(fail):
                with open(fail) as f:
                    lines = [line.strip() for line in f if line.strip()]
                if lines:
                    with open(fail, "w") as f:
                        f.write("\n".join(lines[1:]))
                    self.send_body(int(lines[0]), b"failed", "text/plain")
                    return
            with open(os.path.join(ROOT, "versions.json"), "rb") as f:
                self.send_body(200, f.read(), "application/json")
            return
        parts = [urllib.parse.unquote(p) for p in path.split("/") if p]
        if len(parts) != 4 or parts[:2] != ["vensol", "windows"]:
            self.send_body(404, b"no such route", "text/plain")
            return
        version, name = parts[2], parts[3]
        if version in ("403", "404", "500"):
            self.send_body(int(version), b"status", "text/plain")
            return
        if version == "loop":
            self.send_body(302, b"", headers=[("Location", self.path)])
            return
        if version == "oversized":
            self.send_response(200)
            self.send_header("Content-Length", str(1 << 30))
            self.end_headers()
            self.wfile.write(b"\0" * 65536)
            return
        file = os.path.normpath(os.path.join(ROOT, "packages", version, name))
        if not file.startswith(os.path.join(ROOT, "packages") + os.sep) or not os.path.isfile(file):
            self.send_body(404, b"no such package", "text/plain")
            return
        with open(file, "rb") as f:
            data = f.read()
        if version == "truncated":
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data[: len(data) // 2])
            self.close_connection = True
        elif version == "slow":
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            for i in range(0, len(data), 4096):
                self.wfile.write(data[i:i + 4096])
                self.wfile.flush()
                time.sleep(0.05)
        elif RATE:
            self.send_paced(data)
        else:
            self.send_body(200, data)

    def send_paced(self, data):
        """Sends `data` at about RATE bytes a second, in pieces of a
        twentieth of a second, each on time from the start."""
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        piece = max(1, RATE // 20)
        start = time.monotonic()
        for at in range(0, len(data), piece):
            ahead = start + at / RATE - time.monotonic()
            if ahead > 0:
                time.sleep(ahead)
            self.wfile.write(data[at:at + piece])
            self.wfile.flush()


class SilencingServer(test_server.Server):
    """Answers its first request, then holds every later connection open
    without a word: before the TLS handshake ("tcp") or after it ("tls").
    When the client closes a held connection, the time (the system's
    monotonic clock) is appended to ROOT/closed.log."""

    def __init__(self, address, handler, context, mode):
        super().__init__(address, handler)
        self.context, self.mode, self.answered = context, mode, False

    def process_request(self, request, client_address):
        if self.answered and self.mode == "tcp":
            threading.Thread(target=self.hold, args=(request,), daemon=True).start()
            return
        super().process_request(request, client_address)

    def finish_request(self, request, client_address):
        request = self.context.wrap_socket(request, server_side=True)
        if self.answered:
            self.hold(request)
            return
        self.RequestHandlerClass(request, client_address, self)
        self.answered = True

    def hold(self, connection):
        try:
            while connection.recv(4096):
                pass
        except OSError:
            pass
        with open(os.path.join(ROOT, "closed.log"), "a") as log:
            log.write("%f\n" % time.monotonic())


def serve_silencing():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--silence", choices=("tcp", "tls"), required=True)
    args = parser.parse_args()
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server = SilencingServer(("127.0.0.1", 0), Handler, context, args.silence)
    print(server.server_address[1], flush=True)
    server.serve_forever()


def take_option(name):
    """The value of `name` on the command line, removed from it; None when
    absent."""
    if name not in sys.argv:
        return None
    i = sys.argv.index(name)
    if i + 1 >= len(sys.argv):
        sys.exit("server.py: %s needs a value" % name)
    value = sys.argv[i + 1]
    del sys.argv[i:i + 2]
    return value


def take_root():
    global ROOT, RATE
    root = take_option("--root")
    if root is None:
        sys.exit("usage: server.py --root FOLDER [--cert PEM --key PEM] [--rate BYTES]")
    ROOT = os.path.abspath(root)
    rate = take_option("--rate") or "0"
    if not rate.isdigit():
        sys.exit("server.py: --rate takes a whole number of bytes a second")
    RATE = int(rate)


if __name__ == "__main__":
    take_root()
    if "--silence" in sys.argv:
        serve_silencing()
    else:
        test_server.serve(test_server.Server, Handler)
