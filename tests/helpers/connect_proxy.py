#!/usr/bin/env python3
"""A small HTTPS proxy: it answers CONNECT only, with 407 (Basic) until it is given the login it
was started with, and then tunnels to the asked port on this machine's loopback, whatever the
host name (the test server listens there under this machine's name). It logs "407",
"CONNECT host:port" and, for each Proxy-Authorization it is sent, "auth <scheme> <value>" lines
(a Basic login decoded from UTF-8). The Mac test run sets it as the system's secure web proxy; the proxy
tests use it for what a well-behaved proxy never does.
  connect_proxy.py --port N --user U --password P --log FILE [--after-login close|reset|STATUS]
  --after-login   instead of the tunnel, once the login is right: close the connection, reset
                  it, answer with this status, or open the tunnel and then close it at once
                  (open-close) or send through it what is no TLS (open-garbage)"""
import argparse
import base64
import select
import socket
import socketserver
import struct


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--after-login", default="tunnel")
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
                offered = headers.get("proxy-authorization")
                if offered is not None:
                    scheme, _, value = offered.partition(" ")
                    if scheme == "Basic":
                        value = base64.b64decode(value).decode("utf-8", "backslashreplace")
                    log("auth " + scheme + " " + value)
                if offered != expected:
                    log("407")
                    self.wfile.write(b"HTTP/1.1 407 Proxy Authentication Required\r\n"
                                     b"Proxy-Authenticate: Basic realm=\"test\"\r\nContent-Length: 0\r\n\r\n")
                    continue
                log("CONNECT " + request[1])
                if options.after_login == "close":
                    return
                if options.after_login == "reset":
                    self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                    return
                if options.after_login.startswith("open-"):
                    self.wfile.write(b"HTTP/1.1 200 Connection established\r\n\r\n")
                    if options.after_login == "open-garbage":
                        self.wfile.write(b"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n")
                    self.wfile.flush()
                    return
                if options.after_login != "tunnel":
                    self.wfile.write(f"HTTP/1.1 {options.after_login} Refused\r\nContent-Length: 0\r\n\r\n".encode())
                    return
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
