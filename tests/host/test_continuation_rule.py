"""Where continuations run, as a host sees it through the C functions: a
future's continuation runs inside a call the host made for that same future
or on one of the library's threads, never inside a call for another future.
The host here records, in each continuation, which of its own calls the
thread was inside of, while parallel operations share one client (whose
requests go out one at a time, so that one operation's end lets the next
one go on). Also: the library's threads carry names of their own.

Run as a script, it prints the count for the library ZQ_LIBRARY names:
    test_continuation_rule.py [ROUNDS]"""

import json
import os
import sys
import tempfile
import threading
import unittest

import host_requests
import zq_host
from service_process import start_service, stop_service

PARALLEL = 4
ROUNDS = 5


class RecordingHost:
    """Drives futures through the C functions, noting on each thread the call
    it is inside of (the call's name and the handle), and records for each
    continuation call the handle it belongs to and that note."""

    def __init__(self, library):
        self.library = library
        self.inside = threading.local()
        self.lock = threading.Lock()
        self.records = []  # (handle of the continuation, (call, handle) it ran inside, or None)

    def call(self, name, handle, function, *arguments):
        self.inside.call = (name, handle)
        try:
            return function(handle, *arguments)
        finally:
            self.inside.call = None

    def run(self, operation, argument):
        lib = self.library.lib
        handle = self.library.start(operation, argument)
        try:
            while True:
                fired = threading.Event()
                codes = []

                def on_continuation(code, handle=handle, fired=fired, codes=codes):
                    with self.lock:
                        self.records.append((handle, getattr(self.inside, "call", None)))
                    codes.append(code)
                    fired.set()

                self.call("poll", handle,
                          lambda h: self.library.poll(h, on_continuation))
                if not fired.wait(30):
                    raise TimeoutError("a continuation never came")
                if codes[0] == zq_host.POLL_READY:
                    break
            return self.call("complete", handle, self.library.complete_text)
        finally:
            self.call("free", handle, lib.ffi_zq_uniffi_core_rust_future_free_rust_buffer)

    def inside_another_future(self):
        """The continuation calls made inside a call for another future."""
        with self.lock:
            return [(own, inside) for own, inside in self.records
                    if inside is not None and inside[1] != own]


def parallel_listings(library, token, vault_id, rounds):
    """Runs PARALLEL ItemsListAll at a time on one client, `rounds` times:
    (continuation calls inside another future's call, all continuation calls)."""
    host = RecordingHost(library)
    client_id = host.run("init_client", json.dumps(host_requests.client_config(token)))
    listing = host_requests.invocation(client_id, "ItemsListAll", vault_id=vault_id)
    errors = []

    def list_items():
        try:
            json.loads(host.run("invoke", listing))
        except Exception as error:  # reported by the test
            errors.append(error)

    try:
        for _ in range(rounds):
            threads = [threading.Thread(target=list_items) for _ in range(PARALLEL)]
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join(60)
    finally:
        library.release_client(client_id)
    if errors:
        raise errors[0]
    return len(host.inside_another_future()), len(host.records)


def thread_names():
    task = "/proc/self/task"
    names = []
    for tid in os.listdir(task):
        try:
            with open(os.path.join(task, tid, "comm")) as comm:
                names.append(comm.read().strip())
        except FileNotFoundError:  # the thread ended meanwhile
            pass
    return names


class ServiceWithDemoVault:
    def __enter__(self):
        self.directory = tempfile.TemporaryDirectory()
        self.process, description = start_service(
            os.path.join(self.directory.name, "service.json"), "--demo", "--iterations", "1000")
        account = description["accounts"][0]
        self.token = account["token"]
        self.vault_id = next(v for v in account["vaults"] if v["name"] == "Demo")["uuid"]
        return self

    def __exit__(self, *exception):
        stop_service(self.process)
        self.directory.cleanup()


class ContinuationRuleTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.library = zq_host.ZqLibrary(os.environ["ZQ_LIBRARY"])
        cls.service = ServiceWithDemoVault().__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.service.__exit__(None, None, None)

    def test_no_continuation_runs_inside_a_call_for_another_future(self):
        inside_another, total = parallel_listings(
            self.library, self.service.token, self.service.vault_id, ROUNDS)
        self.assertGreaterEqual(total, PARALLEL * ROUNDS)
        self.assertEqual(inside_another, 0,
                         f"{inside_another} of {total} continuations ran inside a call the"
                         " host made for another future")

    def test_the_library_threads_are_named(self):
        # A signed-in client: the I/O thread has started and a delivery
        # thread has called a continuation.
        self.library.release_client(self.library.init_client(
            json.dumps(host_requests.client_config(self.service.token))))
        names = thread_names()
        self.assertIn("zq-io", names)
        self.assertIn("zq-delivery", names)


if __name__ == "__main__":
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 20
    with ServiceWithDemoVault() as service:
        library = zq_host.ZqLibrary(os.environ["ZQ_LIBRARY"])
        inside, total = parallel_listings(library, service.token, service.vault_id, rounds)
    print(f"{inside} of {total} continuations ran inside a call for another future"
          f" ({PARALLEL} parallel ItemsListAll x {rounds} rounds, one client)")
