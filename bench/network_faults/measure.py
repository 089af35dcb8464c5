#!/usr/bin/python3
"""Measures how ordinary network faults reach a host, through the C functions.

Not a test and not run by CI. Two measurements, each against the test
service (tests/service) on loopback:

  idle     The service closes connections idle for T seconds; a host calls
           ItemsGet every T-20 ms ... T+50 ms (evenly spread, shuffled), where
           a request meets a connection the service is closing. Counts the
           calls that fail. --round-trip-ms adds a delaying proxy between
           the library and the service (half the time each way).
  memory   One ItemsGet answered by a head that announces 256 MiB and one
           byte of body; reports the host process's peak resident memory
           before and after, how long the failing call took, and how long
           the next call took (it waits while the I/O thread releases the
           first one's buffer).

Usage (a library built without sanitizers):
    bench/network_faults/measure.py idle --library LIB [--calls 400] [--idle 2.0]
                                         [--round-trip-ms 50]
    bench/network_faults/measure.py memory --library LIB
Prints one JSON line of results.
"""

import argparse
import json
import os
import random
import resource
import socket
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "service"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "host"))

import host_requests  # noqa: E402
import zq_host  # noqa: E402
from zq_test_service import TestService  # noqa: E402


class DelayingProxy:
    """Forwards TCP connections to `port`, delaying every piece of data and
    every close by `delay` seconds in each direction."""

    def __init__(self, port: int, delay: float):
        self.port, self.delay = port, delay
        self.listener = socket.create_server(("127.0.0.1", 0))
        threading.Thread(target=self._accept, daemon=True).start()

    @property
    def listen_port(self) -> int:
        return self.listener.getsockname()[1]

    def _accept(self):
        while True:
            client, _ = self.listener.accept()
            server = socket.create_connection(("127.0.0.1", self.port))
            for sock in (client, server):
                sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            threading.Thread(target=self._pump, args=(client, server), daemon=True).start()
            threading.Thread(target=self._pump, args=(server, client), daemon=True).start()

    def _pump(self, source: socket.socket, sink: socket.socket):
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
                        return
                    sink.sendall(data)
                except OSError:
                    return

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


def signed_in(service, library, base_url):
    account = service.create_account(iterations=1000)
    vault = service.create_vault(account, "Measured")
    item = service.create_item(account, vault, "Measured item", password="pw")
    token = account.token(base_url)
    client_id = library.init_client(json.dumps(host_requests.client_config(token)))
    return client_id, vault, item


def measure_idle(args):
    service = TestService(http=False).start()
    os.environ["SSL_CERT_FILE"] = service.ca_file
    base_url = service.base_url("https")
    proxy = None
    if args.round_trip_ms:
        proxy = DelayingProxy(service.port("https"), args.round_trip_ms / 2000)
        base_url = f"https://127.0.0.1:{proxy.listen_port}/"
    library = zq_host.ZqLibrary(args.library)
    client_id, vault, item = signed_in(service, library, base_url)
    get = host_requests.invocation(client_id, "ItemsGet", vault_id=vault.uuid, item_id=item.uuid)
    library.invoke(get)  # the vault key is cached: each call sends one request
    service.idle_close_seconds = args.idle
    pauses = [args.idle - 0.020 + 0.070 * i / max(1, args.calls - 1) for i in range(args.calls)]
    random.Random(18).shuffle(pauses)
    failures = {}
    seq = service.requests.last_seq()
    for pause in pauses:
        time.sleep(pause)
        try:
            library.invoke(get)
        except zq_host.CallFailed as failure:
            failures[failure.message] = failures.get(failure.message, 0) + 1
    findings = service.requests.findings(since=seq)
    service.stop()
    return {"measure": "idle", "calls": args.calls, "idle_seconds": args.idle,
            "round_trip_ms": args.round_trip_ms, "failed": sum(failures.values()),
            "failures": failures, "findings": findings}


def measure_memory(args):
    service = TestService(http=False).start()
    os.environ["SSL_CERT_FILE"] = service.ca_file
    library = zq_host.ZqLibrary(args.library)
    client_id, vault, item = signed_in(service, library, service.base_url("https"))
    get = host_requests.invocation(client_id, "ItemsGet", vault_id=vault.uuid, item_id=item.uuid)
    library.invoke(get)
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    service.faults.add(method="GET", path=f"/api/v1/vault/{vault.uuid}/item/{item.uuid}",
                       huge_body=1, announced_length=256 << 20)
    started = time.monotonic()
    try:
        library.invoke(get)
        outcome = "success"
    except zq_host.CallFailed as failure:
        outcome = failure.message
    took = time.monotonic() - started
    # The buffer is released on the I/O thread after the result went out:
    # the next call waits for that.
    started = time.monotonic()
    library.invoke(get)
    next_took = time.monotonic() - started
    time.sleep(1)
    after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    service.stop()
    return {"measure": "memory", "peak_rss_mb_before": round(before / 1024, 1),
            "peak_rss_mb_after": round(after / 1024, 1), "call_seconds": round(took, 3),
            "next_call_seconds": round(next_took, 3),
            "outcome": outcome}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("measure", choices=("idle", "memory"))
    parser.add_argument("--library", required=True)
    parser.add_argument("--calls", type=int, default=400)
    parser.add_argument("--idle", type=float, default=2.0)
    parser.add_argument("--round-trip-ms", type=float, default=0)
    args = parser.parse_args()
    result = measure_idle(args) if args.measure == "idle" else measure_memory(args)
    print(json.dumps(result), flush=True)
    os._exit(0)  # the library's I/O thread is never torn down


if __name__ == "__main__":
    main()
