#!/usr/bin/python3
"""Loopback servers for the HTTP fetcher's tests.

Starts, on 127.0.0.1 with ephemeral ports:
  - an HTTP server,
  - an HTTPS server whose certificate is signed by a test CA (ca.pem),
  - an HTTPS server whose certificate is signed by another CA that nobody
    is told about (untrusted),
  - a forward proxy that answers absolute-form requests itself and tunnels
    CONNECT requests to loopback ports,
  - an HTTPS server that speaks HTTP/2 only (ALPN "h2", test CA): it refuses
    the stream of every request whose path begins with /refused
    (RST_STREAM with REFUSED_STREAM) and answers any other with
    "h2 <method> <path> connection <n>" (n counts its connections); the
    path /h2-stats answers "refused <n>", the streams refused so far.

Prints one line, "<http> <https> <untrusted https> <proxy> <h2> <ca file>",
and runs until its standard input is closed (or reaches end of file).

Routes of the HTTP and HTTPS servers (any method):
  /echo                what arrived, as text (see Handler.describe)
  /status/<code>       that status, body "body of <code>" (none for 1xx, 204, 304)
  /redirect?status=S&to=URL[&then=drop]   status S with Location URL (to may
                       be relative); with then=drop, the next request on the
                       same connection is read and the connection closed
                       without an answer (the redirect itself keeps it open)
  /no-location         302 without a Location header
  /chain/<n>           302 to /chain/<n-1>; /chain/0 answers "end of chain"
  /hang                never answers (the connection stays open for a while)
  /delay?ms=N&tag=T    answers like /echo after N milliseconds
  /truncated           promises 100 bytes of body, sends 10, closes
  /overlong?announce=N&send=M   announces N bytes of body, sends M in one write
  /late?tag=T&ms=N[&extra=B]    answers "late T" in one write and keeps the
                       connection; N milliseconds later writes, in a write of
                       its own, B bytes of "z" or, without extra, the same
                       answer once more
  /close-if-reused?tag=T[&always=1]   counts the delivery, then closes
                       without answering if the connection carried a request
                       before (or always); else answers like /echo
  /deliveries?tag=T    "deliveries <n>": /close-if-reused requests of that tag
  /stalled-error?status=S&length=N   head of status S announcing N bytes of
                       body, then nothing (the connection stays open a while)
  /large?bytes=N[&announce=0][&send=M]   N bytes of body, with Content-Length
                       unless announce=0 (then the body ends when the
                       connection closes); with send=M, only the first M
                       bytes are sent before the connection closes
  /tunnels             "tunnels <n>": CONNECT tunnels the proxy opened so far
  /stats?tag=T         "delayed answered <n> abandoned <m>": /delay requests
                       of that tag answered so far, and those whose client had
                       closed the connection before the answer was due
"""

import itertools
import os
import select
import socket
import ssl
import sys
import tempfile
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "service"))
from zq_service_tls import make_test_pki  # noqa: E402

HANG_SECONDS = 20
_stats_lock = threading.Lock()
_delayed = {}  # tag -> {"answered": n, "abandoned": m}
_deliveries = {}  # tag -> /close-if-reused requests received
_tunnels = 0
_connections = 0  # connections accepted by the plain HTTP server's handler
_stalled_handshakes = {"count": 0, "seconds": 0.0}  # the next TLS handshakes wait this long


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "fetch-test"
    sys_version = ""

    def log_message(self, *args):
        pass

    def setup(self):
        global _connections
        super().setup()
        self.requests_on_connection = 0
        with _stats_lock:
            _connections += 1

    def __getattr__(self, name):
        # do_GET, do_POST, do_PATCH, ... and extension methods alike.
        if name.startswith("do_"):
            return self.handle_any
        raise AttributeError(name)

    def read_body(self) -> bytes:
        length = self.headers.get("Content-Length")
        return self.rfile.read(int(length)) if length is not None else b""

    def answer(self, status: int, body: bytes = b"", headers=(), reason=None):
        self.send_response(status, reason if reason is not None else "Test")
        for name, value in headers:
            self.send_header(name, value)
        if 100 <= status < 200 or status in (204, 304):
            body = b""  # these answers have no body
        else:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if body and self.command != "HEAD":
            self.wfile.write(body)

    def peer_closed(self) -> bool:
        try:
            return self.connection.recv(1, socket.MSG_PEEK | socket.MSG_DONTWAIT) == b""
        except (BlockingIOError, ValueError):  # open; or TLS, where peeking is not offered
            return False
        except OSError:
            return True

    def describe(self, body: bytes) -> bytes:
        lines = [
            f"method {self.command}",
            f"target {self.path}",
            f"client-port {self.client_address[1]}",
        ]
        lines += [f"header {name.lower()}: {value}" for name, value in self.headers.items()]
        lines.append(f"body-length {len(body)}")
        if len(body) <= 1024:
            lines.append("body " + body.decode("latin-1"))
        return ("\n".join(lines) + "\n").encode("latin-1")

    def handle_any(self):
        self.requests_on_connection += 1
        body = self.read_body()
        if getattr(self, "drop_next", False):
            self.close_connection = True  # read, never answered
            return
        path, _, query = self.path.partition("?")
        params = {key: values[0] for key, values in urllib.parse.parse_qs(query).items()}
        parts = path.strip("/").split("/")

        if path == "/echo":
            self.answer(200, self.describe(body))
        elif parts[0] == "status" and len(parts) == 2:
            code = int(parts[1])
            self.answer(code, f"body of {code}".encode())
        elif path == "/redirect":
            self.answer(int(params["status"]), b"redirecting", [("Location", params["to"])])
            self.drop_next = params.get("then") == "drop"
        elif path == "/no-location":
            self.answer(302, b"no location")
        elif parts[0] == "chain" and len(parts) == 2:
            left = int(parts[1])
            if left > 0:
                self.answer(302, b"", [("Location", f"/chain/{left - 1}")])
            else:
                self.answer(200, b"end of chain")
        elif path == "/hang":
            time.sleep(HANG_SECONDS)
            self.close_connection = True
        elif path == "/delay":
            time.sleep(int(params["ms"]) / 1000)
            outcome = "abandoned" if self.peer_closed() else "answered"
            if outcome == "answered":
                self.answer(200, self.describe(body))
            with _stats_lock:
                counts = _delayed.setdefault(params.get("tag", ""), {"answered": 0, "abandoned": 0})
                counts[outcome] += 1
        elif path == "/truncated":
            self.send_response(200, "Test")
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.write(b"0123456789")
            self.wfile.flush()
            self.close_connection = True
        elif path == "/overlong":
            # Announces fewer bytes than it sends, in one write, and keeps
            # the connection: the rest waits on it.
            self.send_response(200, "Test")
            self.send_header("Content-Length", params["announce"])
            self.end_headers()
            self.wfile.write(b"y" * int(params["send"]))
            self.wfile.flush()
        elif path == "/late":
            body = f"late {params.get('tag', '')}".encode()
            answer = b"HTTP/1.1 200 Test\r\nContent-Length: %d\r\n\r\n%s" % (len(body), body)
            self.wfile.write(answer)
            self.wfile.flush()
            time.sleep(int(params["ms"]) / 1000)
            try:
                self.wfile.write(b"z" * int(params["extra"]) if "extra" in params else answer)
                self.wfile.flush()
            except OSError:  # the client closed the connection meanwhile
                self.close_connection = True
        elif path == "/close-if-reused":
            with _stats_lock:
                _deliveries[params["tag"]] = _deliveries.get(params["tag"], 0) + 1
            if self.requests_on_connection > 1 or params.get("always") == "1":
                self.close_connection = True  # the request was read; no answer
            else:
                self.answer(200, self.describe(body))
        elif path == "/deliveries":
            with _stats_lock:
                text = f"deliveries {_deliveries.get(params['tag'], 0)}\n"
            self.answer(200, text.encode())
        elif path == "/stalled-error":
            self.send_response(int(params["status"]), "Test")
            self.send_header("Content-Length", params["length"])
            self.end_headers()
            self.wfile.flush()
            time.sleep(HANG_SECONDS)
            self.close_connection = True
        elif path == "/large":
            size = int(params["bytes"])
            self.send_response(200, "Test")
            if params.get("announce", "1") == "1":
                self.send_header("Content-Length", str(size))
            else:
                self.send_header("Connection", "close")
                self.close_connection = True
            self.end_headers()
            chunk = b"x" * 65536
            if "send" in params:
                size = min(size, int(params["send"]))
                self.close_connection = True
            try:
                while size > 0:
                    self.wfile.write(chunk[:size])
                    size -= min(size, len(chunk))
            except OSError:  # the client stopped reading
                self.close_connection = True
        elif path == "/stall-handshakes":
            with _stats_lock:
                _stalled_handshakes["count"] = int(params.get("count", "1"))
                _stalled_handshakes["seconds"] = float(params.get("seconds", "0"))
            self.answer(200, b"stalling\n")
        elif path == "/connections":
            with _stats_lock:
                text = f"connections {_connections}\n"
            self.answer(200, text.encode())
        elif path == "/tunnels":
            with _stats_lock:
                text = f"tunnels {_tunnels}\n"
            self.answer(200, text.encode())
        elif path == "/stats":
            with _stats_lock:
                counts = _delayed.get(params.get("tag", ""), {"answered": 0, "abandoned": 0})
                text = f"delayed answered {counts['answered']} abandoned {counts['abandoned']}\n"
            self.answer(200, text.encode())
        else:
            self.answer(404, b"no such route")


class ProxyHandler(Handler):
    """A forward proxy that answers requests in absolute form itself."""

    def handle_any(self):
        self.requests_on_connection += 1
        body = self.read_body()
        if self.path.startswith("http://"):
            self.answer(200, f"proxied {self.command} {self.path}\n".encode() + self.describe(body))
        else:
            self.answer(400, b"not a proxy request")

    def do_CONNECT(self):
        global _tunnels
        host, _, port = self.path.rpartition(":")
        if host != "127.0.0.1":
            self.answer(403, b"tunnels lead to loopback only")
            return
        upstream = socket.create_connection((host, int(port)))
        self.send_response(200, "Connection established")
        self.end_headers()
        with _stats_lock:
            _tunnels += 1
        relay(self.connection, upstream)
        upstream.close()
        self.close_connection = True


def relay(one: socket.socket, other: socket.socket):
    """Copies bytes both ways until either side closes or all is quiet for a while."""
    while True:
        readable, _, _ = select.select([one, other], [], [], HANG_SECONDS)
        if not readable:
            return
        for source in readable:
            data = source.recv(65536)
            if not data:
                return
            (other if source is one else one).sendall(data)


class Server(ThreadingHTTPServer):
    request_queue_size = 64  # many clients connect at once


class TlsServer(Server):
    """Handshakes in the handler's thread, so a stalled client blocks nobody."""

    def __init__(self, address, handler, context: ssl.SSLContext):
        super().__init__(address, handler)
        self.socket = context.wrap_socket(self.socket, server_side=True, do_handshake_on_connect=False)

    def finish_request(self, request, client_address):
        with _stats_lock:
            stall = _stalled_handshakes["seconds"] if _stalled_handshakes["count"] > 0 else 0.0
            _stalled_handshakes["count"] = max(0, _stalled_handshakes["count"] - 1)
        time.sleep(stall)
        try:
            request.do_handshake()
        except (ssl.SSLError, OSError):
            return
        super().finish_request(request, client_address)


def tls_context(cert_file: str, key_file: str) -> ssl.SSLContext:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert_file, key_file)
    return context


_refused_streams = 0


def serve_h2(context: ssl.SSLContext) -> int:
    """Starts the HTTP/2 server (see the module's text); gives its port."""
    listener = socket.create_server(("127.0.0.1", 0))
    connections = itertools.count(1)

    def connection(sock: socket.socket, number: int):
        global _refused_streams
        import h2.config
        import h2.connection
        import h2.errors
        import h2.events

        try:
            tls = context.wrap_socket(sock, server_side=True)
        except (ssl.SSLError, OSError):
            return
        link = h2.connection.H2Connection(h2.config.H2Configuration(client_side=False))
        link.initiate_connection()
        try:
            tls.sendall(link.data_to_send())
            while data := tls.recv(65536):
                for event in link.receive_data(data):
                    if not isinstance(event, h2.events.RequestReceived):
                        continue
                    fields = {name.decode(): value.decode() for name, value in event.headers}
                    if fields[":path"].startswith("/refused"):
                        with _stats_lock:
                            _refused_streams += 1
                        link.reset_stream(event.stream_id, h2.errors.ErrorCodes.REFUSED_STREAM)
                        continue
                    if fields[":path"] == "/h2-stats":
                        with _stats_lock:
                            answer = f"refused {_refused_streams}\n".encode()
                    else:
                        answer = f"h2 {fields[':method']} {fields[':path']} connection {number}\n".encode()
                    link.send_headers(event.stream_id, [(":status", "200"), ("content-length", str(len(answer)))])
                    link.send_data(event.stream_id, answer, end_stream=True)
                tls.sendall(link.data_to_send())
        except OSError:
            pass
        finally:
            tls.close()

    def accept():
        while True:
            sock, _ = listener.accept()
            threading.Thread(target=connection, args=(sock, next(connections)), daemon=True).start()

    threading.Thread(target=accept, daemon=True).start()
    return listener.getsockname()[1]


def serve(server):
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


def main():
    with tempfile.TemporaryDirectory() as trusted_dir, tempfile.TemporaryDirectory() as untrusted_dir:
        trusted = make_test_pki(trusted_dir)
        untrusted = make_test_pki(untrusted_dir)
        loopback = ("127.0.0.1", 0)
        http_port = serve(Server(loopback, Handler))
        https_port = serve(TlsServer(loopback, Handler, tls_context(trusted.cert_file, trusted.key_file)))
        untrusted_port = serve(
            TlsServer(loopback, Handler, tls_context(untrusted.cert_file, untrusted.key_file)))
        proxy_port = serve(Server(loopback, ProxyHandler))
        h2_context = tls_context(trusted.cert_file, trusted.key_file)
        h2_context.set_alpn_protocols(["h2"])
        h2_port = serve_h2(h2_context)
        print(f"{http_port} {https_port} {untrusted_port} {proxy_port} {h2_port} {trusted.ca_file}",
              flush=True)
        sys.stdin.buffer.read()  # until the test closes our input
    os._exit(0)  # handler threads may still sleep in /hang


if __name__ == "__main__":
    main()
