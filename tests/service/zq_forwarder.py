"""A delaying TCP forwarder for tests and measurements: it stands between a
client and the test service on loopback and adds a round trip, as a real
network does."""

import socket
import threading
import time


class DelayingForwarder:
    """Forwards each TCP connection made to `listen_port` (127.0.0.1 only)
    to `port`, delaying every piece of data and every close by half of
    `round_trip` seconds in each direction, in order. A close from either
    side reaches the other side after the same delay, so a connection that
    the service closes looks open to the client for that long."""

    def __init__(self, port: int, round_trip: float):
        self.port, self.delay = port, round_trip / 2
        self.listener = socket.create_server(("127.0.0.1", 0))
        self._stopped = False
        self.connections = 0  # accepted so far
        threading.Thread(target=self._accept, daemon=True).start()

    @property
    def listen_port(self) -> int:
        return self.listener.getsockname()[1]

    def base_url(self, scheme: str = "https") -> str:
        return f"{scheme}://127.0.0.1:{self.listen_port}/"

    def stop(self):
        self._stopped = True
        try:
            self.listener.close()
        except OSError:
            pass

    def _accept(self):
        while not self._stopped:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            try:
                server = socket.create_connection(("127.0.0.1", self.port))
            except OSError:
                client.close()
                continue
            self.connections += 1
            for sock in (client, server):
                sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            ends = [2, threading.Lock()]  # directions still open; both closed: the sockets go
            threading.Thread(target=self._pump, args=(client, server, ends), daemon=True).start()
            threading.Thread(target=self._pump, args=(server, client, ends), daemon=True).start()

    @staticmethod
    def _direction_ended(source: socket.socket, sink: socket.socket, ends: list):
        with ends[1]:
            ends[0] -= 1
            last = ends[0] == 0
        if last:
            source.close()
            sink.close()

    def _pump(self, source: socket.socket, sink: socket.socket, ends: list):
        pending = []  # (due, data or None for the end), sent by a timer thread in order
        ready = threading.Condition()

        def sender():
            while True:
                with ready:
                    while not pending:
                        ready.wait()
                    due, data = pending.pop(0)
                time.sleep(max(0.0, due - time.monotonic()))
                try:
                    if data is None:
                        sink.shutdown(socket.SHUT_WR)
                        break
                    sink.sendall(data)
                except OSError:
                    break
            self._direction_ended(source, sink, ends)

        threading.Thread(target=sender, daemon=True).start()
        while True:
            try:
                data = source.recv(65536)
            except OSError:
                data = b""
            with ready:
                pending.append((time.monotonic() + self.delay, data or None))
                ready.notify()
            if not data:
                return
