#!/usr/bin/python3
"""A small HTTPS origin that speaks HTTP/2 (ALPN h2) and answers every request with one body,
with or without a Content-Length, whole (END_STREAM) or reset after some bytes with RST_STREAM
and NO_ERROR, which a server may send and nginx cannot be made to. A client that asks for
HTTP/1.1 gets the same body as nginx sends it: with its length, or chunked without one, and cut
after the same bytes (without the last chunk, or short of its length). Uses Debian's python3-h2.
  h2_origin.py --port N --certificate PEM --key PEM --body FILE [--no-length] [--reset-after N]"""
import argparse
import socket
import ssl
import threading

import h2.config
import h2.connection
import h2.errors
import h2.events


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--certificate", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--body", required=True)
    parser.add_argument("--no-length", action="store_true")
    parser.add_argument("--reset-after", type=int, default=-1)
    options = parser.parse_args()
    with open(options.body, "rb") as file:
        body = file.read()
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(options.certificate, options.key)
    context.set_alpn_protocols(["h2", "http/1.1"])

    def serve_http1(tls):
        request = b""
        while b"\r\n\r\n" not in request:
            data = tls.recv(65536)
            if not data:
                return
            request += data
        rest = body if options.reset_after < 0 else body[:options.reset_after]
        if options.no_length:
            head = b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nTransfer-Encoding: chunked\r\n\r\n"
            tls.sendall(head + b"%x\r\n" % len(rest) + rest + b"\r\n" + (b"0\r\n\r\n" if options.reset_after < 0 else b""))
        else:
            tls.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: %d\r\n\r\n"
                        % len(body) + rest)
        tls.unwrap()

    def serve(connection):
        with context.wrap_socket(connection, server_side=True) as tls:
            if tls.selected_alpn_protocol() != "h2":
                serve_http1(tls)
                return
            h2conn = h2.connection.H2Connection(h2.config.H2Configuration(client_side=False))
            h2conn.initiate_connection()
            tls.sendall(h2conn.data_to_send())
            pending = {}  # stream: what is still to be sent of the body

            def send_what_the_window_allows():
                for stream, rest in list(pending.items()):
                    while rest:
                        size = min(len(rest), h2conn.local_flow_control_window(stream),
                                   h2conn.max_outbound_frame_size)
                        if size <= 0:
                            break
                        h2conn.send_data(stream, rest[:size])
                        rest = rest[size:]
                    pending[stream] = rest
                    if not rest:
                        del pending[stream]
                        if options.reset_after >= 0:
                            h2conn.reset_stream(stream, h2.errors.ErrorCodes.NO_ERROR)
                        else:
                            h2conn.end_stream(stream)
                tls.sendall(h2conn.data_to_send())

            while True:
                data = tls.recv(65536)
                if not data:
                    return
                for event in h2conn.receive_data(data):
                    if isinstance(event, h2.events.RequestReceived):
                        headers = [(":status", "200"), ("content-type", "application/octet-stream")]
                        if not options.no_length:
                            headers.append(("content-length", str(len(body))))
                        h2conn.send_headers(event.stream_id, headers)
                        pending[event.stream_id] = body if options.reset_after < 0 else body[:options.reset_after]
                send_what_the_window_allows()

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", options.port))
    listener.listen()
    while True:
        connection, _ = listener.accept()
        threading.Thread(target=lambda: serve_quietly(serve, connection), daemon=True).start()


def serve_quietly(serve, connection):
    try:
        serve(connection)
    except (OSError, ssl.SSLError):
        pass  # the client went away


if __name__ == "__main__":
    main()
