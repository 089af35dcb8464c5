"""Session renewals at the service's idle limit, through a slow link; run by
test_renewal.py in a process of its own with clock_step_hook preloaded.

The service closes connections idle for T; a forwarder adds 50 ms of round
trip, so a connection the service has closed looks open to the library for
25 ms more. A client's last request is followed, T-60 ms ... T+20 ms later,
by a step of the wall clock past the session's idle limit (a laptop that
resumed, a clock that was set) and the next call, which signs in again
before its request: at those moments the pooled connection is being closed.
Exits 0 when no call failed, no sign-in request rode a pooled connection
and the service saw no request twice; else prints what went wrong."""

import ctypes
import json
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "service"))

import host_requests  # noqa: E402
import zq_host  # noqa: E402
from zq_forwarder import DelayingForwarder  # noqa: E402
from zq_test_service import TestService  # noqa: E402

IDLE_LIMIT_SECONDS = 1800
SIGN_IN_PATHS = ("/api/v3/auth/start", "/api/v1/auth", "/api/v2/auth/verify")


def main():
    hook = ctypes.CDLL(os.environ["ZQ_CLOCK_STEP_HOOK"])
    hook.zq_clock_step_seconds.argtypes = [ctypes.c_double]
    service = TestService(http=False).start()
    os.environ["SSL_CERT_FILE"] = service.ca_file
    forwarder = DelayingForwarder(service.port("https"), round_trip=0.05)
    library = zq_host.ZqLibrary(os.environ["ZQ_LIBRARY"])
    account = service.create_account(iterations=1000)
    vault = service.create_vault(account, "Renewed")
    item = service.create_item(account, vault, "Renewed item", password="pw")
    token = account.token(forwarder.base_url())
    client_id = library.init_client(json.dumps(host_requests.client_config(token)))
    get = host_requests.invocation(client_id, "ItemsGet", vault_id=vault.uuid, item_id=item.uuid)
    library.invoke(get)  # the vault key is cached: a call sends one request

    idle, calls, failures = 0.3, 8, []
    seq = service.requests.last_seq()
    service.idle_close_seconds = idle
    for call in range(calls):
        library.invoke(get)
        time.sleep(idle - 0.060 + 0.080 * call / (calls - 1))
        # Forward past the idle limit, then back: a clock set back renews too.
        hook.zq_clock_step_seconds((IDLE_LIMIT_SECONDS + 1) * (1 if call % 2 == 0 else -1))
        try:
            library.invoke(get)
        except zq_host.CallFailed as failure:
            failures.append(failure.message)
    service.idle_close_seconds = None
    sign_ins = [r for r in service.requests.all(seq) if r.path in SIGN_IN_PATHS]
    problems = [f"call failed: {message}" for message in failures]
    if len(sign_ins) != len(SIGN_IN_PATHS) * calls:
        problems.append(f"{len(sign_ins)} sign-in requests for {calls} renewals")
    # Each renewal opens one connection for its first request and keeps its
    # later ones on it: none rides a pooled connection that idled.
    for start in range(0, len(sign_ins) - len(SIGN_IN_PATHS) + 1, len(SIGN_IN_PATHS)):
        first, *later = sign_ins[start:start + len(SIGN_IN_PATHS)]
        if first.reused_connection:
            problems.append(f"{first.path} rode a pooled connection")
        problems += [f"{r.path} left the sign-in's connection" for r in later
                     if r.client_port != first.client_port]
    problems += service.requests.findings(since=seq)
    library.release_client(client_id)
    forwarder.stop()
    service.stop()
    print("\n".join(problems) if problems else "ok", flush=True)
    os._exit(1 if problems else 0)  # the library's I/O thread is never torn down


if __name__ == "__main__":
    main()
