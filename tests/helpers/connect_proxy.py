#!/usr/bin/env python3
"""A small HTTPS proxy: it answers CONNECT only, with 407 until it is given the login it was
started with, and then tunnels to the asked port on this machine's loopback, whatever the host
name (the test server listens there under this machine's name). It takes the login in Basic
(UTF-8) and in NTLMv2, which it checks as a Windows domain does: the NT hash is MD4 of the UTF-16LE
password, the user's name is hashed in capitals. It logs "407", "CONNECT host:port" and, for each
login it is sent, "auth Basic user:password" (decoded from UTF-8) or "auth NTLM user ok|refused"
(lines of other schemes: "auth <scheme> <value>"). The Mac test run sets it as the system's secure
web proxy; the proxy tests use it for what squid does not do (check NTLM for real, list its
challenges in one field) and for what a well-behaved proxy never does.
  connect_proxy.py --port N --user U --password P --log FILE [--challenges C] [--host H]
                   [--after-login close|reset|STATUS|open-close|open-garbage] [--endless-407]
                   [--tls CERTIFICATE KEY]
  --challenges    the value of its one Proxy-Authenticate field (default: Basic realm="test")
  --host          the address it listens on (default 127.0.0.1; "::1" for IPv6)
  --after-login   instead of the tunnel, once the login is right: close the connection, reset
                  it, answer with this status, or open the tunnel and then close it at once
                  (open-close) or send through it what is no TLS (open-garbage)
  --endless-407   answer every CONNECT with a 407 whose body never ends
  --tls           CERTIFICATE KEY: an https:// proxy, spoken to in TLS with these; when the server's
                  side of a tunnel ends, it ends its own TLS session in order (close_notify), as
                  TLS proxies do, however the server's side ended"""
import argparse
import base64
import hmac
import os
import select
import socket
import socketserver
import ssl
import struct


def md4(message):
    """MD4 (RFC 1320), which OpenSSL 3 keeps out of hashlib's reach by default."""
    def rotate(x, n):
        return ((x << n) | (x >> (32 - n))) & 0xFFFFFFFF

    length = len(message) * 8
    message += b"\x80" + b"\x00" * ((55 - len(message)) % 64) + struct.pack("<Q", length)
    a, b, c, d = 0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476
    for offset in range(0, len(message), 64):
        x = struct.unpack("<16I", message[offset:offset + 64])
        aa, bb, cc, dd = a, b, c, d
        for i in (0, 4, 8, 12):  # round 1
            for k, s in zip(range(i, i + 4), (3, 7, 11, 19)):
                a = rotate((a + ((b & c) | (~b & d)) + x[k]) & 0xFFFFFFFF, s)
                a, b, c, d = d, a, b, c
        for i in (0, 1, 2, 3):  # round 2
            for k, s in zip(range(i, 16, 4), (3, 5, 9, 13)):
                a = rotate((a + ((b & c) | (b & d) | (c & d)) + x[k] + 0x5A827999) & 0xFFFFFFFF, s)
                a, b, c, d = d, a, b, c
        for i in (0, 2, 1, 3):  # round 3
            for k, s in zip((i, i + 8, i + 4, i + 12), (3, 9, 11, 15)):
                a = rotate((a + (b ^ c ^ d) + x[k] + 0x6ED9EBA1) & 0xFFFFFFFF, s)
                a, b, c, d = d, a, b, c
        a, b, c, d = (a + aa) & 0xFFFFFFFF, (b + bb) & 0xFFFFFFFF, (c + cc) & 0xFFFFFFFF, (d + dd) & 0xFFFFFFFF
    return struct.pack("<4I", a, b, c, d)


def capitals(text):
    """A name in capitals as Windows forms them: one for one, so "ß" stays "ß"."""
    return "".join(c.upper() if len(c.upper()) == 1 else c for c in text)


def ntlm_challenge(server_challenge):
    """A type 2 message that asks for Unicode and NTLMv2 (target information given)."""
    target = "FIRMA".encode("utf-16-le")
    info = struct.pack("<HH", 2, len(target)) + target + struct.pack("<HH", 0, 0)
    flags = 0x00000001 | 0x00000004 | 0x00000200 | 0x00010000 | 0x00080000 | 0x00800000
    header_length = 48
    return (b"NTLMSSP\x00" + struct.pack("<I", 2)
            + struct.pack("<HHI", len(target), len(target), header_length)
            + struct.pack("<I", flags) + server_challenge + b"\x00" * 8
            + struct.pack("<HHI", len(info), len(info), header_length + len(target)) + target + info)


def ntlm_login(message, server_challenge, password):
    """The user named in a type 3 message, and whether its NTLMv2 answer proves `password`."""
    def field(offset):
        length, _, start = struct.unpack("<HHI", message[offset:offset + 8])
        return message[start:start + length]

    if not message.startswith(b"NTLMSSP\x00") or struct.unpack("<I", message[8:12])[0] != 3:
        return "", False
    answer, domain, user = field(20), field(28), field(36)
    user, domain = user.decode("utf-16-le", "replace"), domain.decode("utf-16-le", "replace")
    if len(answer) <= 24:  # NTLMv1: no domain checks that any more
        return user, False
    nt_hash = md4(password.encode("utf-16-le"))
    v2_hash = hmac.new(nt_hash, (capitals(user) + domain).encode("utf-16-le"), "md5").digest()
    proof = hmac.new(v2_hash, server_challenge + answer[16:], "md5").digest()
    return user, hmac.compare_digest(proof, answer[:16])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--after-login", default="tunnel")
    parser.add_argument("--challenges", default='Basic realm="test"')
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--endless-407", action="store_true")
    parser.add_argument("--tls", nargs=2)
    options = parser.parse_args()
    context = None
    if options.tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(*options.tls)
    expected = "Basic " + base64.b64encode(f"{options.user}:{options.password}".encode()).decode()
    refusal = ("HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: " + options.challenges
               + "\r\nContent-Length: 0\r\n\r\n").encode()

    def log(line):
        with open(options.log, "a", encoding="utf-8") as file:
            file.write(line + "\n")

    class Handler(socketserver.StreamRequestHandler):
        def setup(self):
            if context:
                try:
                    self.request = context.wrap_socket(self.request, server_side=True)
                except (OSError, ssl.SSLError):  # a client that refuses the certificate
                    self.request = None
                    return
            super().setup()

        def finish(self):
            if self.request is not None:
                super().finish()

        def handle(self):
            if self.request is None:
                return
            server_challenge = os.urandom(8)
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
                if options.endless_407:
                    log("407")
                    self.wfile.write(b"HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic "
                                     b"realm=\"test\"\r\nTransfer-Encoding: chunked\r\n\r\n")
                    try:
                        while True:
                            self.wfile.write(b"4000\r\n" + b"x" * 0x4000 + b"\r\n")
                    except OSError:
                        return
                offered = headers.get("proxy-authorization")
                accepted = offered == expected
                if offered is not None:
                    scheme, _, value = offered.partition(" ")
                    if scheme == "Basic":
                        value = base64.b64decode(value).decode("utf-8", "backslashreplace")
                    if scheme == "NTLM":
                        message = base64.b64decode(value)
                        if message[8:12] == struct.pack("<I", 1):  # negotiate: the challenge follows
                            challenge = base64.b64encode(ntlm_challenge(server_challenge)).decode()
                            self.wfile.write(("HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: "
                                              "NTLM " + challenge + "\r\nContent-Length: 0\r\n\r\n").encode())
                            continue
                        user, proven = ntlm_login(message, server_challenge, options.password)
                        accepted = proven and user.casefold() == options.user.casefold()
                        value = user + (" ok" if accepted else " refused")
                    log("auth " + scheme + " " + value)
                if not accepted:
                    log("407")
                    self.wfile.write(refusal)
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
                    if tunnel(self.request, upstream) == "server" and context:
                        try:
                            self.request.unwrap()  # close_notify, whatever the server did
                        except (OSError, ssl.SSLError):
                            pass
                return

    def tunnel(client, upstream):
        """Until one side ends; which one ("client" or "server")."""
        ends = [client, upstream]
        while True:
            readable, _, _ = select.select(ends, [], [])
            for end in readable:
                try:
                    data = end.recv(65536)
                    # What TLS has decrypted already is not seen by select.
                    while isinstance(end, ssl.SSLSocket) and data and end.pending():
                        data += end.recv(end.pending())
                except (OSError, ssl.SSLError):
                    data = b""
                if not data:
                    return "client" if end is client else "server"
                (upstream if end is client else client).sendall(data)

    class Server(socketserver.ThreadingTCPServer):
        address_family = socket.AF_INET6 if ":" in options.host else socket.AF_INET
        allow_reuse_address = True

    with Server((options.host, options.port), Handler) as server:
        server.daemon_threads = True
        server.serve_forever()


if __name__ == "__main__":
    main()
