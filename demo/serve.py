#!/usr/bin/env python3
"""The demo's download server: HTTPS on localhost, serving one package file at the
package's path, paced so that the download's progress can be watched."""
import argparse
import http.server
import ssl
import time

PATH = "/downloads/zandorup_client_latest.pkg"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--package", required=True)
    parser.add_argument("--seconds", type=float, default=3.0, help="how long one download takes")
    args = parser.parse_args()

    with open(args.package, "rb") as f:
        body = f.read()
    chunk = 64 * 1024
    pause = args.seconds / max(1, len(body) // chunk)

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_GET(self):
            if self.path != PATH:
                self.send_error(404)
                return
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Connection", "close")
            self.end_headers()
            try:
                for start in range(0, len(body), chunk):
                    self.wfile.write(body[start:start + chunk])
                    time.sleep(pause)
            except (ConnectionError, ssl.SSLError):
                pass  # the program went away mid-download: nothing to serve any more

        def log_message(self, *_):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(f"serving https://127.0.0.1:{args.port}{PATH}", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
