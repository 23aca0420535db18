#!/usr/bin/env python3
"""A small HTTPS proxy for the Mac test run, set as the system's secure web proxy: it answers
CONNECT only, with 407 (Basic) until it is given the login it was started with, and then
tunnels to the asked port on this machine's loopback, whatever the host name (the test server
listens there under this machine's name). It logs "407" and "CONNECT host:port" lines.
  connect_proxy.py --port N --user U --password P --log FILE"""
import argparse
import base64
import select
import socket
import socketserver


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--log", required=True)
    options = parser.parse_args()
    expected = "Basic " + base64.b64encode(f"{options.user}:{options.password}".encode()).decode()

    def log(line):
        with open(options.log, "a", encoding="utf-8") as file:
            file.write(line + "\n")

    class Handler(socketserver.StreamRequestHandler):
        def handle(self):
            while True:  # requests on one connection until a tunnel is opened
                request = self.rfile.readline().decode("latin-1").split()
                headers = {}
                while True:
                    line = self.rfile.readline().decode("latin-1")
                    if line in ("", "\r\n", "\n"):
                        break
                    name, _, value = line.partition(":")
                    headers[name.strip().lower()] = value.strip()
                if len(request) < 2 or request[0] != "CONNECT":
                    return
                if headers.get("proxy-authorization") != expected:
                    log("407")
                    self.wfile.write(b"HTTP/1.1 407 Proxy Authentication Required\r\n"
                                     b"Proxy-Authenticate: Basic realm=\"test\"\r\nContent-Length: 0\r\n\r\n")
                    continue
                log("CONNECT " + request[1])
                port = int(request[1].rsplit(":", 1)[1])
                with socket.create_connection(("127.0.0.1", port)) as upstream:
                    self.wfile.write(b"HTTP/1.1 200 Connection established\r\n\r\n")
                    self.wfile.flush()
                    tunnel(self.connection, upstream)
                return

    def tunnel(client, upstream):
        ends = [client, upstream]
        while True:
            readable, _, _ = select.select(ends, [], [])
            for end in readable:
                data = end.recv(65536)
                if not data:
                    return
                (upstream if end is client else client).sendall(data)

    socketserver.ThreadingTCPServer.allow_reuse_address = True
    with socketserver.ThreadingTCPServer(("127.0.0.1", options.port), Handler) as server:
        server.daemon_threads = True
        server.serve_forever()


if __name__ == "__main__":
    main()
