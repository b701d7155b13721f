#!/usr/bin/env python3
"""The HTTP(S) server of the network tests: 127.0.0.1 on a port the OS picks.

Prints the port on its first line, then serves until killed. With --cert
and --key it speaks TLS. Routes:
  /status/N          answers status N with body "status N"
  /redirect/N/CODE   N more redirects (relative Location) with CODE, then 200
  /loop/CODE         redirects to itself forever with CODE
  /gzip              "hello gzip" gzip-encoded; /gzip-bad claims gzip, sends junk
  /double-gzip       a .gz file served as gzip-encoded: one layer comes off
  /echo              JSON of method, path, headers and body (any method);
                     /echo-text the same as text/plain
  /bytes/N           N bytes of a pattern, with Content-Length
  /bytes-nolen/N     N bytes, no Content-Length (HTTP/1.0 close)
  /headers           a repeated header and an odd line
  /truncated         Content-Length 100, 10 bytes, then the connection closes
  /lying-length/N    Content-Length N, 10 bytes, then the connection closes
  /to/URL            answers 302 with Location URL (path-escaped)
  /silent            accepts and never answers
  /type/T            status 200 with Content-Type T (path-escaped)
  /site/NAME         a file of tests/http/site/
  /conn              the client's port (the same on a kept-alive connection)
  /garbage           no status line; /upgrade answers 101 with an upgrade
  /empty             closes without answering
  /chunked           "hello chunked" in chunked coding (with --http11)
  /echo-redirect/C   answers C with Location /echo
  /gate/NAME         Content-Length 2000: 1000 bytes "a", then, once /open/NAME
                     was asked (1000 "o") or after 10 s (1000 "t"), the rest
  /open/NAME         opens that gate
With --http11 the server speaks HTTP/1.1 and keeps connections alive.
"""
import argparse
import gzip
import mimetypes
import os
import json
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, HTTPServer


gates = {}
gates_lock = threading.Lock()


def gate(name):
    with gates_lock:
        return gates.setdefault(name, threading.Event())


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    # Headers and body go out in separate writes: with Nagle's algorithm the
    # body waits for the client's delayed acknowledgement of the headers,
    # about 40 ms on every request over a kept connection.
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass

    def send_body(self, status, body, headers=(), length=True):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if length:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def handle_any(self):
        path = urllib.parse.urlsplit(self.path).path
        parts = [p for p in path.split("/") if p]
        length = int(self.headers.get("Content-Length", "0") or 0)
        body = self.rfile.read(length) if length else b""
        head = parts[0] if parts else ""
        if head == "status":
            code = int(parts[1])
            self.send_body(code, ("status %d" % code).encode(), [("Content-Type", "text/plain")])
        elif head == "redirect":
            left, code = int(parts[1]), int(parts[2])
            if left <= 0:
                self.send_body(200, b"arrived", [("Content-Type", "text/plain")])
            else:
                self.send_body(code, b"", [("Location", "../%d/%d" % (left - 1, code))])
        elif head == "loop":
            self.send_body(int(parts[1]), b"", [("Location", self.path)])
        elif head == "gzip":
            self.send_body(200, gzip.compress(b"hello gzip"), [("Content-Encoding", "gzip")])
        elif head == "gzip-bad":
            self.send_body(200, b"not gzip at all", [("Content-Encoding", "gzip")])
        elif head == "double-gzip":
            inner = gzip.compress(b"archive")
            self.send_body(200, gzip.compress(inner), [("Content-Encoding", "gzip"),
                                                       ("Content-Type", "application/gzip")])
        elif head == "echo" or head == "echo-text":
            out = {"method": self.command, "path": self.path,
                   "headers": {k: v for k, v in self.headers.items()},
                   "body": body.decode("latin-1")}
            kind = "application/json" if head == "echo" else "text/plain"
            self.send_body(200, json.dumps(out).encode(), [("Content-Type", kind)])
        elif head == "bytes" or head == "bytes-nolen":
            n = int(parts[1])
            data = bytes((i * 7 + 3) & 0xFF for i in range(min(n, 1 << 16)))
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            if head == "bytes":
                self.send_header("Content-Length", str(n))
            self.end_headers()
            sent = 0
            while sent < n:
                chunk = data[: min(len(data), n - sent)]
                self.wfile.write(chunk)
                sent += len(chunk)
        elif head == "headers":
            self.wfile.write(b"HTTP/1.0 200 OK\r\nX-Twice: first\r\nX-Twice: second\r\n"
                             b"X-Spaced :  padded  \r\nContent-Length: 2\r\n\r\nok")
        elif head == "truncated":
            self.wfile.write(b"HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n0123456789")
            self.wfile.flush()
            self.close_connection = True
        elif head == "lying-length":
            self.wfile.write(b"HTTP/1.0 200 OK\r\nContent-Length: %d\r\n\r\n0123456789" % int(parts[1]))
            self.wfile.flush()
            self.close_connection = True
        elif head == "to":
            self.send_body(302, b"", [("Location", urllib.parse.unquote(parts[1]))])
        elif head == "silent":
            time.sleep(30)
        elif head == "site":
            root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "site")
            name = os.path.normpath(os.path.join(root, *parts[1:]))
            if not name.startswith(root + os.sep) or not os.path.isfile(name):
                self.send_body(404, b"no such file", [("Content-Type", "text/plain")])
                return
            with open(name, "rb") as f:
                data = f.read()
            kind = mimetypes.guess_type(name)[0] or "application/octet-stream"
            self.send_body(200, data, [("Content-Type", kind)])
        elif head == "conn":
            self.send_body(200, str(self.client_address[1]).encode(), [("Content-Type", "text/plain")])
        elif head == "garbage":
            self.wfile.write(b"garbage\r\n\r\n")
            self.close_connection = True
        elif head == "upgrade":
            self.wfile.write(b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                             b"Connection: Upgrade\r\n\r\n")
            self.close_connection = True
        elif head == "empty":
            self.close_connection = True
        elif head == "chunked":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            self.wfile.write(b"6\r\nhello \r\n7\r\nchunked\r\n0\r\n\r\n")
        elif head == "gate":
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", "2000")
            self.end_headers()
            self.wfile.write(b"a" * 1000)
            self.wfile.flush()
            self.wfile.write((b"o" if gate(parts[1]).wait(10) else b"t") * 1000)
        elif head == "open":
            gate(parts[1]).set()
            self.send_body(200, b"open", [("Content-Type", "text/plain")])
        elif head == "echo-redirect":
            self.send_body(int(parts[1]), b"", [("Location", "/echo")])
        elif head == "type":
            kind = urllib.parse.unquote(parts[1]) if len(parts) > 1 else ""
            self.send_body(200, b"typed", [("Content-Type", kind)])
        else:
            self.send_body(404, b"no such route", [("Content-Type", "text/plain")])

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = handle_any


class Server(socketserver.ThreadingMixIn, HTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # clients that hang up early are part of the tests


def serve(server_class, handler, extra_options=()):
    """Serves on 127.0.0.1 with a port the OS picks, printed first; TLS with
    --cert and --key. `extra_options` are (flag, apply) pairs."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert")
    parser.add_argument("--key")
    for flag, _ in extra_options:
        parser.add_argument(flag, action="store_true")
    args = parser.parse_args()
    for flag, apply in extra_options:
        if getattr(args, flag.lstrip("-").replace("-", "_")):
            apply()
    server = server_class(("127.0.0.1", 0), handler)
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


def use_http11():
    Handler.protocol_version = "HTTP/1.1"


if __name__ == "__main__":
    serve(Server, Handler, [("--http11", use_http11)])
