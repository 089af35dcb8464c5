#!/usr/bin/python3
"""Measures how ordinary network faults reach a host, through the C functions.

Not a test and not run by CI. Measurements, each against the test service
(tests/service) on loopback:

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

  init     The service closes connections idle for T seconds; while a first
           client's connection is pooled, a second client signs in (init_client)
           T-60 ms ... T+20 ms after the last request. Counts the failures.
  renew    The same for a client whose session is renewed: its last request,
           a pause of T-60 ms ... T+20 ms, the wall clock stepped past the
           session's idle limit (a laptop resumed, a clock set), then the next
           call signs in again before its request. The clock is stepped by a
           preloaded shim (tests/host/clock_step_hook.c, built here with cc)
           that shifts CLOCK_REALTIME for the whole process.
  writes   ItemsCreate, ItemsPut and ItemsDelete whose PATCH the service
           applies and then closes the connection unanswered: what the host
           sees, and whether the item was stored once.
  resend   A GET whose pooled connection the service closes on it: the call's
           time and the connections opened, next to a plain GET's.
  outage   The service takes every request and never answers: --calls
           calls on one client at once (ItemsGet of a vault whose key is
           cached and of one whose key is not, VaultsListAll), and when each
           fails, in seconds after they were made, with what it said.
  resolve  A SecretsResolve by vault id and item id, and one by vault id and
           item title, each queued behind an ItemsGet whose request gets no
           answer (the service answers every other request): what it
           returns, when it ends (seconds after it was made) and how many
           requests it sends.
  silence  The service takes every request and never answers: when an
           ItemsPut whose first PATCH was lost on its kept-alive connection
           ends, and a SecretsResolve by ids queued behind an unanswered
           ItemsGet, in seconds after they were made, with what they said.
  cancel   An ItemsGet whose answer the service holds back 1 s, and a second
           one queued behind it; the queued one, or the first (its request
           on the wire), is cancelled, and freed only 40 s later: how long
           the next call (VaultsListAll, made at the cancel) takes.
  answers  An ItemsGet whose answer is longer than announced, cut short, or
           does not decrypt: what the host sees, and the next call.
  signin   While a first client's connection is pooled, a second client signs
           in (init_client) --rounds times: the wall time of each and the
           connections it opened, counted by the forwarder.
  clients  --clients clients of one process, each on a thread of its own,
           loop ItemsGet for --seconds: the new connections the service saw
           meanwhile (after one call of each), the calls made, their p99
           and the failures.
  late     After an ItemsGet of item A, the service writes more on its
           connection in a write of its own: stray bytes or a whole
           smuggled answer 0.2 s later, or A's answer once more 0.2 s later
           (the next call 0.5 s after the first) or 0.5 s later (the next
           call at once, so that the copy arrives behind its request).
           What the next call, an ItemsGet of item B, returns, over HTTPS
           and plain HTTP.
  The forwarder (--round-trip-ms) is tests/service/zq_forwarder.py.
  compare.py beside this file runs measures for two libraries in turn.

Usage (a library built without sanitizers):
    bench/network_faults/measure.py idle --library LIB [--calls 400] [--idle 2.0]
                                         [--round-trip-ms 50]
    bench/network_faults/measure.py init|renew --library LIB [--calls 200] [--idle 0.5]
                                         [--round-trip-ms 50]
    bench/network_faults/measure.py writes|resend|answers|signin --library LIB
                                         [--round-trip-ms 50] [--rounds 20]
    bench/network_faults/measure.py outage --library LIB [--calls 4]
    bench/network_faults/measure.py resolve|silence|cancel --library LIB
    bench/network_faults/measure.py memory --library LIB
    bench/network_faults/measure.py clients --library LIB [--clients 2] [--seconds 10]
                                         [--round-trip-ms 50]
    bench/network_faults/measure.py late --library LIB
Prints one JSON line of results.
"""

import argparse
import ctypes
import json
import os
import random
import resource
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "service"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "host"))

import host_requests  # noqa: E402
import zq_host  # noqa: E402
from zq_forwarder import DelayingForwarder  # noqa: E402
from zq_test_service import TestService  # noqa: E402


def signed_in(service, library, base_url):
    account = service.create_account(iterations=1000)
    vault = service.create_vault(account, "Measured")
    item = service.create_item(account, vault, "Measured item", password="pw")
    token = account.token(base_url)
    client_id = library.init_client(json.dumps(host_requests.client_config(token)))
    return client_id, vault, item, token


def measure_idle(args):
    service = TestService(http=False).start()
    os.environ["SSL_CERT_FILE"] = service.ca_file
    base_url = service.base_url("https")
    proxy = None
    if args.round_trip_ms:
        proxy = DelayingForwarder(service.port("https"), args.round_trip_ms / 1000)
        base_url = f"https://127.0.0.1:{proxy.listen_port}/"
    library = zq_host.ZqLibrary(args.library)
    client_id, vault, item, _ = signed_in(service, library, base_url)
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


def setup_linked(args):
    """The service, the forwarder in front of it, the library and a signed-in
    client whose vault key is cached (each ItemsGet then sends one request)."""
    service = TestService(http=False).start()
    os.environ["SSL_CERT_FILE"] = service.ca_file
    forwarder = DelayingForwarder(service.port("https"), args.round_trip_ms / 1000)
    library = zq_host.ZqLibrary(args.library)
    client_id, vault, item, token = signed_in(service, library, forwarder.base_url())
    get = host_requests.invocation(client_id, "ItemsGet", vault_id=vault.uuid, item_id=item.uuid)
    library.invoke(get)
    return service, forwarder, library, client_id, vault, item, get, token


def spread_pauses(args):
    """T-60 ms ... T+20 ms, evenly spread, shuffled."""
    spread = [args.idle - 0.060 + 0.080 * i / max(1, args.calls - 1) for i in range(args.calls)]
    random.Random(24).shuffle(spread)
    return spread


def count_failures(args, service, attempt):
    service.idle_close_seconds = args.idle
    failures = {}
    seq = service.requests.last_seq()
    for pause in spread_pauses(args):
        try:
            attempt(pause)
        except zq_host.CallFailed as failure:
            failures[failure.message] = failures.get(failure.message, 0) + 1
    findings = service.requests.findings(since=seq)
    service.stop()
    return {"calls": args.calls, "idle_seconds": args.idle, "round_trip_ms": args.round_trip_ms,
            "failed": sum(failures.values()), "failures": failures, "findings": findings}


def measure_init(args):
    service, _, library, _, _, _, get, token = setup_linked(args)
    config = json.dumps(host_requests.client_config(token))

    def attempt(pause):
        library.invoke(get)  # the first client's connection was just used
        time.sleep(pause)
        library.release_client(library.init_client(config))

    return {"measure": "init", **count_failures(args, service, attempt)}


CLOCK_SHIM = os.path.join(HERE, "..", "..", "tests", "host", "clock_step_hook.c")


def clock_shim_path():
    return os.path.join(os.environ.get("TMPDIR", "/tmp"), f"zq-clock-step-{os.getuid()}.so")


def measure_renew(args):
    shim = ctypes.CDLL(clock_shim_path())
    shim.zq_clock_step_seconds.argtypes = [ctypes.c_double]
    service, _, library, _, _, _, get, _ = setup_linked(args)
    idle_limit = 1800
    stepped = [False]

    def attempt(pause):
        library.invoke(get)  # the session's last use
        time.sleep(pause)
        # Forward past the idle limit, or back again: the library renews a
        # session whose clock was set back too, and the step stays bounded.
        shim.zq_clock_step_seconds(-(idle_limit + 1) if stepped[0] else idle_limit + 1)
        stepped[0] = not stepped[0]
        library.invoke(get)

    return {"measure": "renew", **count_failures(args, service, attempt)}


def with_clock_shim(argv):
    """Re-runs this script with the clock shim preloaded."""
    if os.environ.get("ZQ_CLOCK_SHIM_LOADED"):
        return
    subprocess.run(["cc", "-shared", "-fPIC", "-O2", "-o", clock_shim_path(), CLOCK_SHIM, "-ldl"],
                   check=True)
    environment = dict(os.environ, ZQ_CLOCK_SHIM_LOADED="1")
    environment["LD_PRELOAD"] = ":".join(
        [p for p in environment.get("LD_PRELOAD", "").split(":") if p] + [clock_shim_path()])
    os.execve(sys.executable, [sys.executable] + argv, environment)


def measure_writes(args):
    service, _, library, client_id, vault, _, _, _ = setup_linked(args)
    patch = rf"/api/v3/vault/{vault.uuid}/\d+/items"
    params = {"category": "Login", "vaultId": vault.uuid, "title": "Lost answer", "fields": [],
              "sections": [], "tags": [], "websites": []}
    created = json.loads(library.invoke(host_requests.invocation(
        client_id, "ItemsCreate", params=params)))
    writes = [
        ("ItemsCreate", dict(params=params)),
        ("ItemsPut", dict(item=dict(created, title="Edited"))),
        ("ItemsDelete", dict(vault_id=vault.uuid, item_id=created["id"])),
    ]
    writes.append(("ItemsCreate, read-back 404", dict(params=params)))
    seen = {}
    for name, parameters in writes:
        items_before = len(vault.items)
        seq = service.requests.last_seq()
        service.faults.add(method="PATCH", path_regex=patch, drop_answer=True)
        if name.endswith("read-back 404"):
            # A service whose item reads lag its writes.
            service.faults.add(method="GET", path_regex=rf"/api/v1/vault/{vault.uuid}/item/\w+",
                               status=404)
        try:
            answer = library.invoke(host_requests.invocation(client_id, name.split(",")[0],
                                                             **parameters))
            outcome = "success" + (f", version {json.loads(answer)['version']}" if answer else "")
        except zq_host.CallFailed as failure:
            outcome = failure.message
        patches = [r for r in service.requests.all(seq) if r.method == "PATCH"]
        seen[name] = {"host_sees": outcome, "patch_statuses": [r.status for r in patches],
                      "items_added": len(vault.items) - items_before}
    service.stop()
    return {"measure": "writes", "round_trip_ms": args.round_trip_ms, "writes": seen}


def measure_resend(args):
    service, forwarder, library, _, vault, item, get, _ = setup_linked(args)
    path = f"/api/v1/vault/{vault.uuid}/item/{item.uuid}"
    rounds = []
    for _ in range(args.rounds):
        library.invoke(get)
        connections = forwarder.connections
        started = time.monotonic()
        library.invoke(get)
        plain = (time.monotonic() - started, forwarder.connections - connections)
        service.faults.add(method="GET", path=path, reused_connection=True, drop=True)
        connections = forwarder.connections
        started = time.monotonic()
        library.invoke(get)
        resent = (time.monotonic() - started, forwarder.connections - connections)
        rounds.append((plain, resent))
    service.stop()
    median = lambda values: sorted(values)[len(values) // 2]  # noqa: E731
    return {"measure": "resend", "round_trip_ms": args.round_trip_ms, "rounds": args.rounds,
            "plain_get_seconds": round(median([r[0][0] for r in rounds]), 3),
            "plain_get_connections": median([r[0][1] for r in rounds]),
            "resent_get_seconds": round(median([r[1][0] for r in rounds]), 3),
            "resent_get_connections": median([r[1][1] for r in rounds])}


def measure_outage(args):
    service, _, library, client_id, vault, item, _, _ = setup_linked(args)
    account = service.accounts[-1]  # the signed-in client's
    other = service.create_vault(account, "Not cached")
    other_item = service.create_item(account, other, "Other item", password="pw")
    kinds = [
        ("ItemsGet, key cached", host_requests.invocation(
            client_id, "ItemsGet", vault_id=vault.uuid, item_id=item.uuid)),
        ("ItemsGet, key not cached", host_requests.invocation(
            client_id, "ItemsGet", vault_id=other.uuid, item_id=other_item.uuid)),
        ("VaultsListAll", host_requests.invocation(client_id, "VaultsListAll")),
    ]
    calls = [kinds[i % len(kinds)] for i in range(args.calls)]
    seq = service.requests.last_seq()
    service.faults.add(path_regex=".*", delay=3600, times=None)
    started = time.monotonic()
    ended = [None] * len(calls)

    def run(index):
        handle = library.start("invoke", calls[index][1])
        try:
            library.poll_until_ready(handle, timeout=3600)
            outcome = "success"
            library.complete_text(handle)
        except zq_host.CallFailed as failure:
            outcome = failure.message
        finally:
            library.free_future(handle)
        ended[index] = (round(time.monotonic() - started, 1), outcome)

    threads = [threading.Thread(target=run, args=(i,)) for i in range(len(calls))]
    for thread in threads:
        thread.start()
        time.sleep(0.01)  # made in this order
    for thread in threads:
        thread.join()
    sent = len(service.requests.all(seq))
    service.stop()
    texts = {}
    for _, outcome in ended:
        texts[outcome] = texts.get(outcome, 0) + 1
    return {"measure": "outage", "calls": args.calls,
            "ended_after_seconds": sorted(seconds for seconds, _ in ended),
            "requests_sent": sent, "messages": texts}


class TimedCall:
    """An invocation run on a thread of its own, as a host's event loop
    drives it: seconds from when it was made to its end, and what it said."""

    def __init__(self, library, text, timeout=200):
        self.seconds = self.outcome = None

        def run():
            started = time.monotonic()
            handle = library.start("invoke", text)
            try:
                library.poll_until_ready(handle, timeout=timeout)
                library.complete_text(handle)
                self.outcome = "success"
            except zq_host.CallFailed as failure:
                self.outcome = failure.message
            except TimeoutError:
                self.outcome = f"no end within {timeout} s"
            finally:
                self.seconds = round(time.monotonic() - started, 1)
                library.free_future(handle)

        self.thread = threading.Thread(target=run)
        self.thread.start()

    def join(self):
        self.thread.join()
        return self


def wait_until(condition, seconds=60):
    deadline = time.monotonic() + seconds
    while not condition() and time.monotonic() < deadline:
        time.sleep(0.01)


def wait_for_holds(service, seq):
    """Until the service has let go of every request it held (a request it
    holds past the client's limit would otherwise overlap the next)."""
    wait_until(lambda: all(r.finished_at for r in service.requests.all(seq)))


def measure_resolve(args):
    service, _, library, client_id, vault, item, get, _ = setup_linked(args)
    item_path = f"/api/v1/vault/{vault.uuid}/item/{item.uuid}"
    references = [("vault id, item id", f"zq://{vault.uuid}/{item.uuid}/password"),
                  ("vault id, item title", f"zq://{vault.uuid}/Measured item/password")]
    seen = {}
    for name, reference in references:
        seq = service.requests.last_seq()
        service.faults.add(method="GET", path=item_path, delay=32)
        blocker = TimedCall(library, get)
        wait_until(lambda: service.requests.all(seq))
        resolve_seq = service.requests.last_seq()
        resolve = TimedCall(library, host_requests.invocation(
            client_id, "SecretsResolve", secret_reference=reference)).join()
        blocker.join()
        wait_for_holds(service, seq)
        seen[name] = {"returns": resolve.outcome, "ended_after_seconds": resolve.seconds,
                      "requests_sent": len(service.requests.all(resolve_seq))}
    findings = service.requests.findings()
    service.stop()
    return {"measure": "resolve", "resolves": seen, "findings": findings}


def measure_silence(args):
    service, _, library, client_id, vault, item, get, _ = setup_linked(args)
    patch = rf"/api/v3/vault/{vault.uuid}/\d+/items"
    item_path = f"/api/v1/vault/{vault.uuid}/item/{item.uuid}"
    edited = dict(json.loads(library.invoke(get)), title="Edited in silence")
    seq = service.requests.last_seq()
    # The first copy is lost on its kept-alive connection; from then on the
    # service answers nothing.
    service.faults.add(method="PATCH", path_regex=patch, reused_connection=True, drop=True)
    service.faults.add(method="PATCH", path_regex=patch, delay=3600)
    service.faults.add(method="GET", path=item_path, skip=1, delay=3600)
    put = TimedCall(library, host_requests.invocation(client_id, "ItemsPut", item=edited))
    wait_until(lambda: any(r.method == "PATCH" and r.error for r in service.requests.all(seq)))
    service.faults.add(path_regex=".*", delay=3600, times=None)
    put.join()
    put_sent = len(service.requests.all(seq))
    # Then an ItemsGet that gets no answer, and a SecretsResolve queued
    # behind it.
    seq = service.requests.last_seq()
    blocker = TimedCall(library, get)
    wait_until(lambda: service.requests.all(seq))
    resolve_seq = service.requests.last_seq()
    resolve = TimedCall(library, host_requests.invocation(
        client_id, "SecretsResolve",
        secret_reference=f"zq://{vault.uuid}/{item.uuid}/password")).join()
    blocker.join()
    resolve_sent = len(service.requests.all(resolve_seq))
    service.stop()
    return {"measure": "silence",
            "items_put_first_copy_lost": {"ended_after_seconds": put.seconds,
                                          "returns": put.outcome, "requests_sent": put_sent},
            "secrets_resolve_by_ids_queued": {"ended_after_seconds": resolve.seconds,
                                              "returns": resolve.outcome,
                                              "requests_sent": resolve_sent}}


def measure_cancel(args):
    service, _, library, client_id, vault, item, get, _ = setup_linked(args)
    item_path = f"/api/v1/vault/{vault.uuid}/item/{item.uuid}"
    list_vaults = host_requests.invocation(client_id, "VaultsListAll")
    seen = {}
    for name in ("queued", "in flight"):
        seq = service.requests.last_seq()
        service.faults.add(method="GET", path=item_path, delay=1.0)
        first = library.start("invoke", get)
        library.poll_once(first)
        wait_until(lambda: service.requests.all(seq))
        cancelled = first
        if name == "queued":
            cancelled = library.start("invoke", get)
            library.poll_once(cancelled)
        library.cancel_future(cancelled)
        freeing = threading.Timer(40, library.free_future, args=(cancelled,))
        freeing.start()
        following = TimedCall(library, list_vaults)
        if name == "queued":
            library.poll_until_ready(first, timeout=60)
            library.complete_text(first)
            library.free_future(first)
        following.join()
        freeing.join()
        seen[name] = {"next_call_seconds": following.seconds, "next_call": following.outcome}
    service.stop()
    return {"measure": "cancel", "freed_after_seconds": 40, "cancelled": seen}


def measure_answers(args):
    service, _, library, _, vault, item, get, _ = setup_linked(args)
    path = f"/api/v1/vault/{vault.uuid}/item/{item.uuid}"
    faults = [
        ("longer than announced", dict(huge_body=200000, announced_length=1000)),
        ("cut short", dict(huge_body=100, announced_length=100000)),
        ("does not decrypt", dict(status=200, body=b'{"not": "sealed"}')),
    ]
    seen = {}
    for name, fault in faults:
        library.invoke(get)
        service.faults.add(method="GET", path=path, **fault)
        outcomes = []
        for _ in range(2):
            try:
                library.invoke(get)
                outcomes.append("success")
            except zq_host.CallFailed as failure:
                outcomes.append(failure.message)
        seen[name] = {"host_sees": outcomes[0], "next_call": outcomes[1]}
    service.stop()
    return {"measure": "answers", "round_trip_ms": args.round_trip_ms, "answers": seen}


def measure_signin(args):
    service, forwarder, library, _, _, _, get, token = setup_linked(args)
    config = json.dumps(host_requests.client_config(token))
    times, connections = [], []
    for _ in range(args.rounds):
        library.invoke(get)  # the first client's connection is pooled and fresh
        before = forwarder.connections
        started = time.monotonic()
        client_id = library.init_client(config)
        times.append(time.monotonic() - started)
        connections.append(forwarder.connections - before)
        library.release_client(client_id)
    service.stop()
    median = lambda values: sorted(values)[len(values) // 2]  # noqa: E731
    return {"measure": "signin", "round_trip_ms": args.round_trip_ms, "rounds": args.rounds,
            "init_client_ms_median": round(1000 * median(times), 1),
            "init_client_ms_min": round(1000 * min(times), 1),
            "new_connections_median": median(connections),
            "new_connections_max": max(connections)}


def measure_clients(args):
    service = TestService(http=False).start()
    os.environ["SSL_CERT_FILE"] = service.ca_file
    base_url = service.base_url("https")
    if args.round_trip_ms:
        base_url = DelayingForwarder(service.port("https"), args.round_trip_ms / 1000).base_url()
    library = zq_host.ZqLibrary(args.library)
    gets = []
    for _ in range(args.clients):
        client_id, vault, item, _ = signed_in(service, library, base_url)
        get = host_requests.invocation(client_id, "ItemsGet", vault_id=vault.uuid,
                                       item_id=item.uuid)
        library.invoke(get)  # the vault key is cached: each call sends one request
        gets.append(get)
    seq = service.requests.last_seq()
    stop = time.monotonic() + args.seconds
    times = [[] for _ in gets]
    failures = {}

    def loop(index):
        while time.monotonic() < stop:
            started = time.monotonic()
            try:
                library.invoke(gets[index])
            except zq_host.CallFailed as failure:
                failures[failure.message] = failures.get(failure.message, 0) + 1
            times[index].append(time.monotonic() - started)

    threads = [threading.Thread(target=loop, args=(i,)) for i in range(len(gets))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    sent = service.requests.all(seq)
    all_times = sorted(t for client_times in times for t in client_times)
    findings = service.requests.findings(since=seq)
    service.stop()
    return {"measure": "clients", "clients": args.clients, "seconds": args.seconds,
            "round_trip_ms": args.round_trip_ms,
            "new_connections": sum(1 for r in sent if not r.reused_connection),
            "calls": len(all_times),
            "p99_ms": round(1000 * all_times[int(0.99 * (len(all_times) - 1))], 1),
            "failed": sum(failures.values()), "failures": failures, "findings": findings}


def measure_late(args):
    service = TestService(http=True, https=True).start()
    os.environ["SSL_CERT_FILE"] = service.ca_file
    library = zq_host.ZqLibrary(args.library)
    smuggled = (b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 22\r\n\r\n"
                b'{"reason": "smuggled"}')
    cases = [
        # name, fault, pause before the next call
        ("extra bytes 0.2 s later", dict(late_write_after=0.2, late_write=b"z" * 64), 0.5),
        ("a whole smuggled answer 0.2 s later", dict(late_write_after=0.2, late_write=smuggled), 0.5),
        ("the answer again 0.2 s later", dict(late_write_after=0.2), 0.5),
        ("the answer again behind the next request", dict(late_write_after=0.5), 0.0),
    ]
    seen = {}
    for scheme in ("https", "http"):
        account = service.create_account(iterations=1000)
        vault = service.create_vault(account, "Measured")
        items = [service.create_item(account, vault, title, password="pw") for title in ("A", "B")]
        token = account.token(service.base_url(scheme))
        client_id = library.init_client(json.dumps(host_requests.client_config(token)))
        get = [host_requests.invocation(client_id, "ItemsGet", vault_id=vault.uuid, item_id=item.uuid)
               for item in items]

        def call(index):
            try:
                title = json.loads(library.invoke(get[index]))["title"]
                return f"success: item {title}" + (" (another item's data)" if title != "AB"[index] else "")
            except zq_host.CallFailed as failure:
                return failure.message

        for name, fault, pause in cases:
            call(0)
            service.faults.add(method="GET", path=f"/api/v1/vault/{vault.uuid}/item/{items[0].uuid}",
                               **fault)
            first = call(0)
            time.sleep(pause)
            seen[f"{scheme}: {name}"] = {"call": first, "next_call": call(1)}
            time.sleep(0.6)  # whatever is late has arrived
            service.faults.clear()
        library.release_client(client_id)
    service.stop()
    return {"measure": "late", "outcomes": seen}


def measure_memory(args):
    service = TestService(http=False).start()
    os.environ["SSL_CERT_FILE"] = service.ca_file
    library = zq_host.ZqLibrary(args.library)
    client_id, vault, item, _ = signed_in(service, library, service.base_url("https"))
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
    parser.add_argument("measure", choices=("idle", "init", "renew", "writes", "resend", "outage",
                                            "resolve", "silence", "cancel", "answers", "signin",
                                            "memory", "clients", "late"))
    parser.add_argument("--library", required=True)
    parser.add_argument("--calls", type=int, default=400)
    parser.add_argument("--idle", type=float, default=2.0)
    parser.add_argument("--round-trip-ms", type=float, default=0)
    parser.add_argument("--rounds", type=int, default=20)
    parser.add_argument("--clients", type=int, default=2)
    parser.add_argument("--seconds", type=float, default=10)
    args = parser.parse_args()
    if args.measure == "renew":
        with_clock_shim(sys.argv)
    measures = {"idle": measure_idle, "init": measure_init, "renew": measure_renew,
                "writes": measure_writes, "resend": measure_resend, "outage": measure_outage,
                "resolve": measure_resolve, "silence": measure_silence, "cancel": measure_cancel,
                "answers": measure_answers, "signin": measure_signin, "memory": measure_memory,
                "clients": measure_clients, "late": measure_late}
    result = measures[args.measure](args)
    print(json.dumps(result), flush=True)
    os._exit(0)  # the library's I/O thread is never torn down


if __name__ == "__main__":
    main()
