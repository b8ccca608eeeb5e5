#!/usr/bin/env python3
"""A loopback update server for the version check's tests.

version_server.py PORTFILE LOGFILE: listens on 127.0.0.1 with an ephemeral
port, writes the port to PORTFILE once listening, and appends one JSON line
per request (path and headers) to LOGFILE. The path picks the reply:
/reply/NAME a fixed body, /big 10 MB, /truncated a body shorter than its
Content-Length, /status/N an empty reply with status N, /redirect a 302 to
/reply/newer, /slow a reply after 20 s. Runs until killed."""

import http.server
import json
import os
import sys
import time

REPLIES = {
    "newer": b"Latest version: 1.7\n",
    "same": b"<p>Latest version: 1.6.0</p>",
    "build": b"Latest version: 1.6.0.2\r\n",
    "older": b"Latest version: 1.5.9",
    "words": b"Latest version: 2.0 beta 1",
    "markup": b"Latest version: 1.9<b>bold</b>",
    "styled": b"Latest version: 1.8\x1b[31m<font color=red>",
    "empty": b"Latest version: \n",
    "letters": b"Latest version: beta\n",
    "nomarker": b"Nothing to see here",
    "seven": b"Latest version: 7.0",
}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def log_request_line(self):
        with open(sys.argv[2], "a") as log:
            log.write(json.dumps({"path": self.path, "headers": dict(self.headers.items())}) + "\n")

    def send_body(self, status, body, length=None):
        self.send_response(status)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body) if length is None else length))
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()

    def do_GET(self):
        self.log_request_line()
        path = self.path.split("?", 1)[0]
        if path.startswith("/reply/") and path[7:] in REPLIES:
            self.send_body(200, REPLIES[path[7:]])
        elif path == "/big":
            self.send_body(200, b"x" * (10 * 1024 * 1024 - 20) + b"Latest version: 9.0\n")
        elif path == "/truncated":
            self.send_body(200, b"Latest version: 1.7\n", length=1000)
            self.close_connection = True
        elif path.startswith("/status/"):
            self.send_body(int(path[8:]), b"Latest version: 1.7\n")
        elif path == "/redirect":
            self.send_response(302)
            self.send_header("Location", "/reply/newer")
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif path == "/slow":
            time.sleep(20)
            self.send_body(200, REPLIES["newer"])
        else:
            self.send_body(404, b"")


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
# Clients that hang up early (the body caps) are expected.
server.handle_error = lambda request, address: None
tmp = sys.argv[1] + ".tmp"
with open(tmp, "w") as f:
    f.write(str(server.server_address[1]))
os.rename(tmp, sys.argv[1])
server.serve_forever()
