#!/usr/bin/python3
"""HTTP server for the faults a real server does not stage.

    stall_server.py PORT FILE [HOLD]

GET paths (the body is always FILE, or its tail when a Range asks for it):
  /stall/P1,P2,...   a request without Range stops after P1 % of the file and then sends
                     nothing; the request that resumes from below P2 % stops there, and
                     so on; a resume past the last point gets the rest (206).
  /nobyte            headers with the full length, then nothing.
  /endless           a status line and header lines without end.
  /norange/P         stops after P %; a resume is answered 200 with the whole file.
  /status/CODE[/N]   answers CODE with the whole file (or its first N bytes) as body.
  /refuse/P          stops after P %; a resume is answered 416 with a 12 KB error page.
  /moved/TARGET      a redirect (302) to TARGET, taken as it stands (another scheme too).
  /trickle/P/N/GAP   stops after P %; a resume gets the rest (206) in N pieces, GAP
                     seconds apart.
Every stalled connection is held HOLD seconds at most (20 unless given), then closed.
"""
import http.server
import re
import socketserver
import sys
import time

HOLD = float(sys.argv[3]) if len(sys.argv) > 3 else 20


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        sys.stderr.write("stall_server: %s %s range=%s\n" % (self.command, self.path, self.headers.get("Range")))

    def hold(self):
        time.sleep(HOLD)
        self.close_connection = True

    def send_body(self, data, start, status):
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(data) - start))
        if status == 206:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, len(data) - 1, len(data)))
        self.end_headers()

    def do_GET(self):
        data = open(sys.argv[2], "rb").read()
        size = len(data)
        m = re.match(r"bytes=(\d+)-$", self.headers.get("Range") or "")
        start = int(m.group(1)) if m else 0
        path = self.path
        if path.startswith("/stall/"):
            points = [size * int(p) // 100 for p in path[len("/stall/"):].split(",")]
            stop = next((p for p in points if p > start), None)
            self.send_body(data, start, 206 if start else 200)
            self.wfile.write(data[start:stop])
            self.wfile.flush()
            if stop is not None:
                self.hold()
        elif path == "/nobyte":
            self.send_body(data, 0, 200)
            self.wfile.flush()
            self.hold()
        elif path == "/endless":
            self.wfile.write(b"HTTP/1.1 200 OK\r\n")
            line = b"X-Filler: " + b"f" * 1000 + b"\r\n"
            try:
                for _ in range(200000):
                    self.wfile.write(line)
            except OSError:
                pass
            self.close_connection = True
        elif path.startswith("/norange/"):
            stop = size * int(path[len("/norange/"):]) // 100
            self.send_body(data, 0, 200)
            self.wfile.write(data if start else data[:stop])
            self.wfile.flush()
            if not start:
                self.hold()
        elif path.startswith("/status/"):
            parts = path[len("/status/"):].split("/")
            body = data[:int(parts[1])] if len(parts) > 1 else data
            self.send_response(int(parts[0]))
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        elif path.startswith("/refuse/"):
            if start:
                # An error page longer than the smallest package.
                body = b"<html>416 Requested Range Not Satisfiable" + b" " * 12000 + b"</html>"
                self.send_response(416)
                self.send_header("Content-Range", "bytes */%d" % size)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
            else:
                stop = size * int(path[len("/refuse/"):]) // 100
                self.send_body(data, 0, 200)
                self.wfile.write(data[:stop])
                self.wfile.flush()
                self.hold()
        elif path.startswith("/moved/"):
            self.send_response(302)
            self.send_header("Location", path[len("/moved/"):])
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif path.startswith("/trickle/"):
            percent, pieces, gap = path[len("/trickle/"):].split("/")
            if not start:
                self.send_body(data, 0, 200)
                self.wfile.write(data[:size * int(percent) // 100])
                self.wfile.flush()
                self.hold()
                return
            self.send_body(data, start, 206)
            rest, n = size - start, int(pieces)
            for k in range(n):
                self.wfile.write(data[start + rest * k // n:start + rest * (k + 1) // n])
                self.wfile.flush()
                if k < n - 1:
                    time.sleep(float(gap))
        else:
            self.send_error(404)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        pass  # clients that give up on a stalled or endless answer are expected


Server(("127.0.0.1", int(sys.argv[1])), Handler).serve_forever()
