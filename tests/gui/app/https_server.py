#!/usr/bin/env python3
"""A small HTTPS (or plain HTTP) server on 127.0.0.1 for the update check's tests.

usage: https_server.py MODE PORT_FILE LOG_FILE [CERT KEY] [BODY_FILE]
MODE: listing (200 with BODY_FILE), 404, 500, hang (accepts, never answers),
      plain (HTTP without TLS, answers like listing),
      endless (200 of no announced length, BODY_FILE sent over and over until the client leaves).
The chosen port is written to PORT_FILE; every request line is appended to LOG_FILE.
"""
import http.server
import socket
import ssl
import sys
import time

mode, port_file, log_file = sys.argv[1:4]
cert = key = body_file = None
rest = sys.argv[4:]
if mode != "plain" and mode != "hang":
    cert, key = rest[0], rest[1]
    rest = rest[2:]
if rest:
    body_file = rest[0]


def log(line):
    with open(log_file, "a") as f:
        f.write(line + "\n")


def write_port(port):
    with open(port_file + ".tmp", "w") as f:
        f.write(str(port))
    import os
    os.replace(port_file + ".tmp", port_file)


if mode == "hang":
    # Accepts connections and never says a word, TLS handshake included.
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(8)
    write_port(server.getsockname()[1])
    held = []
    deadline = time.time() + 120
    server.settimeout(1)
    while time.time() < deadline:
        try:
            conn, _ = server.accept()
            log("connection")
            held.append(conn)
        except socket.timeout:
            pass
    sys.exit(0)


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        log(self.requestline)
        if mode in ("404", "500"):
            self.send_error(int(mode))
            return
        body = open(body_file, "rb").read() if body_file else b""
        if mode == "endless":
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Connection", "close")
            self.end_headers()
            try:
                while True:
                    self.wfile.write(body)
            except OSError:
                return
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
if mode != "plain":
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
write_port(server.server_address[1])
server.timeout = 1
deadline = time.time() + 120
while time.time() < deadline:
    try:
        server.handle_request()
    except (ssl.SSLError, OSError):
        # A client that refuses our certificate ends its handshake: not our failure.
        log("handshake refused")
