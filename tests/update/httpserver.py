#!/usr/bin/env python3
"""The update server of the tests: serves a folder over HTTP on loopback, prints its port.

Beside the files of the folder it answers two kinds of paths the way broken servers do:
a path containing "stall" sends the headers and a few bytes and then waits, one
containing "truncated" announces more bytes than it sends before closing, and one
containing "unannounced" sends 300 000 bytes with no length and closes. "trickle" sends
4 bytes a second, "silent" accepts and never answers, "huge" streams 2 GB as fast as it can.
"""
import http.server
import os
import sys
import time


class Handler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        if "silent" in self.path:
            time.sleep(600)
            return
        if "trickle" in self.path or "huge" in self.path:
            huge = "huge" in self.path
            self.send_response(200)
            self.send_header("Content-Length", str(2 << 30 if huge else 100000))
            self.end_headers()
            chunk = b"\0" * (1 << 16) if huge else b"PK\x03\x04"
            try:
                while True:
                    self.wfile.write(chunk)
                    self.wfile.flush()
                    if not huge:
                        time.sleep(1)
            except OSError:
                pass
            return
        if "stall" in self.path:
            self.send_response(200)
            self.send_header("Content-Length", "100000")
            self.end_headers()
            self.wfile.write(b"PK")
            self.wfile.flush()
            time.sleep(30)
            return
        if "truncated" in self.path:
            self.send_response(200)
            self.send_header("Content-Length", "100000")
            self.end_headers()
            self.wfile.write(b"PK\x03\x04" + b"\0" * 100)
            self.wfile.flush()
            self.close_connection = True
            return
        if "unannounced" in self.path:
            self.send_response(200)
            self.end_headers()
            for _ in range(30):
                self.wfile.write(b"z" * 10000)
            self.close_connection = True
            return
        super().do_GET()


def main():
    os.chdir(sys.argv[1])
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
