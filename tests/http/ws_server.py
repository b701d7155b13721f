#!/usr/bin/env python3
"""The WebSocket server of the tests: raw frames on 127.0.0.1, a port the OS
picks (printed on the first line). With --cert and --key it speaks TLS.
Paths:
  /echo       echoes text and binary messages; "pong:" + payload for pongs
  /script     a text in three fragments, a masked text, a ping "abc" (the
              pong is echoed as text), then waits for messages (as /echo)
  /bad-utf8   a text frame that is not UTF-8
  /opcode     a frame with the unknown opcode 3
  /huge       a frame claiming 2^63 bytes
  /close      a close frame
  /refuse     answers the upgrade with 404
  /split      the upgrade answer in two pieces, then "split ok"
  /slow       the upgrade answered after half a second, then as /echo
"""
import socketserver
import struct
import time

from test_server import serve


def frame(opcode, payload, fin=True, mask=None):
    head = bytes([(0x80 if fin else 0) | opcode])
    n = len(payload)
    bit = 0x80 if mask else 0
    if n < 126:
        head += bytes([bit | n])
    elif n < 65536:
        head += bytes([bit | 126]) + struct.pack(">H", n)
    else:
        head += bytes([bit | 127]) + struct.pack(">Q", n)
    if mask:
        payload = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
        head += mask
    return head + payload


def read_exact(sock, n):
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return data


def read_frame(sock):
    b0, b1 = read_exact(sock, 2)
    n = b1 & 0x7F
    if n == 126:
        n = struct.unpack(">H", read_exact(sock, 2))[0]
    elif n == 127:
        n = struct.unpack(">Q", read_exact(sock, 8))[0]
    key = read_exact(sock, 4) if b1 & 0x80 else None
    payload = read_exact(sock, n)
    if key:
        payload = bytes(b ^ key[i % 4] for i, b in enumerate(payload))
    return b0 & 0x0F, payload, bool(b1 & 0x80)


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        sock = self.request
        request = b""
        while b"\r\n\r\n" not in request:
            chunk = sock.recv(4096)
            if not chunk:
                return
            request += chunk
        path = request.split(b" ")[1].decode()
        accept = b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n"
        if path == "/refuse":
            sock.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")
            time.sleep(0.5)
            return
        if path == "/slow":
            time.sleep(0.5)
        if path == "/split":
            sock.sendall(accept[:20])
            time.sleep(0.2)
            sock.sendall(accept[20:] + frame(1, b"split ok"))
        else:
            sock.sendall(accept)
        if path == "/script":
            sock.sendall(frame(1, b"hel", fin=False) + frame(0, b"lo ", fin=False) + frame(9, b"mid") +
                         frame(0, b"world"))
            sock.sendall(frame(1, b"masked", mask=b"\x01\x02\x03\x04"))
            sock.sendall(frame(9, b"abc"))
        elif path == "/bad-utf8":
            sock.sendall(frame(1, b"\xff\xfe"))
        elif path == "/opcode":
            sock.sendall(frame(3, b"x"))
        elif path == "/huge":
            sock.sendall(bytes([0x82, 127]) + struct.pack(">Q", 1 << 63))
        elif path == "/close":
            sock.sendall(frame(8, b""))
        try:
            while True:
                opcode, payload, masked = read_frame(sock)
                if not masked:
                    sock.sendall(frame(1, b"unmasked client frame"))
                if opcode in (1, 2):
                    sock.sendall(frame(opcode, payload))
                elif opcode == 10:
                    sock.sendall(frame(1, b"pong:" + payload))
                elif opcode == 9:
                    sock.sendall(frame(10, payload))
                elif opcode == 8:
                    return
        except (EOFError, OSError):
            return


class Server(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        pass


if __name__ == "__main__":
    serve(Server, Handler)
