"""How the calls of one client take turns, through the C functions: in an
outage every call ends within about one time limit, says so, and sends
nothing more; a cancelled call gives up its client's turn without waiting
for the host to free it. Run as a test of its own (ctest host-call-turns):
the service's certificate authority is put in SSL_CERT_FILE before the
library is loaded."""

import json
import threading
import time
import unittest

import end_to_end
import host_requests
import zq_host
from host_requests import invocation
from zq_host import CallFailed

RESOLVE = "error resolving secret reference: "
UNANSWERED = "the service did not answer within the time limit of 30 seconds"
TIMED_OUT = ("http error: error issuing the request with libcurl: error sending request for url"
             " (<redacted URL>): " + UNANSWERED)
NOT_SENT = ("the service did not answer: a request of this client got no answer within the time"
            " limit while this one waited its turn, so this one was not sent")
SESSION_ID = "X-Tallowick-Session-Id"

# The service and the library of end_to_end, started and stopped with this
# module.
setUpModule = end_to_end.setUpModule
tearDownModule = end_to_end.tearDownModule


class Client:
    """A signed-in client of an account of its own, with one vault holding
    one login, whose vault key the client has cached."""

    def __init__(self, name):
        self.account = end_to_end.service.create_account(iterations=1000)
        self.vault = end_to_end.service.create_vault(self.account, name)
        self.title = name + " login"
        self.item = end_to_end.service.create_item(self.account, self.vault, self.title,
                                                   password="pw")
        token = end_to_end.service.token(self.account, "https")
        self.id = end_to_end.library.init_client(json.dumps(host_requests.client_config(token)))
        self.item_path = f"/api/v1/vault/{self.vault.uuid}/item/{self.item.uuid}"
        seq = end_to_end.service.requests.last_seq()
        self.get = invocation(self.id, "ItemsGet", vault_id=self.vault.uuid,
                              item_id=self.item.uuid)
        end_to_end.library.invoke(self.get)
        self.session = end_to_end.service.requests.all(seq)[-1].header(SESSION_ID)

    def requests(self, seq):
        """The requests of this client since `seq`."""
        return [r for r in end_to_end.service.requests.all(seq)
                if r.header(SESSION_ID) == self.session]


class Call:
    """One invocation driven on a thread of its own, as a host's event loop
    drives it: when it ended (seconds after it was made) and what it said."""

    def __init__(self, text, timeout=45):
        self.text, self.timeout = text, timeout
        self.seconds = self.outcome = None
        self.thread = threading.Thread(target=self._run)

    def start(self):
        self.thread.start()
        return self

    def _run(self):
        started = time.monotonic()
        handle = end_to_end.library.start("invoke", self.text)
        try:
            end_to_end.library.poll_until_ready(handle, timeout=self.timeout)
            self.outcome = (zq_host.STATUS_SUCCESS, end_to_end.library.complete_text(handle))
        except CallFailed as failure:
            self.outcome = (failure.code, failure.message)
        except TimeoutError:
            self.outcome = (None, f"no end within {self.timeout} s")
        finally:
            self.seconds = time.monotonic() - started
            end_to_end.library.free_future(handle)

    def join(self):
        self.thread.join(self.timeout + 30)
        return self


def wait_for(condition, seconds=20):
    deadline = time.monotonic() + seconds
    while not condition() and time.monotonic() < deadline:
        time.sleep(0.01)
    return condition()


class OutageTest(unittest.TestCase):
    def tearDown(self):
        end_to_end.service.faults.clear()

    def test_every_call_ends_within_one_limit_of_being_made_and_sends_nothing_more(self):
        # One window in which the service takes requests and never answers
        # (it holds each past the client's 30-second limit); each scenario
        # runs on a client of its own.
        queued = Client("Queued calls")
        other = end_to_end.service.create_vault(queued.account, "Not cached")
        other_item = end_to_end.service.create_item(queued.account, other, "Other item",
                                                    password="pw")
        by_ids, by_title = Client("By ids"), Client("By title")
        writer = Client("Writer")
        cancelling = Client("Cancelled on the wire")
        patch_regex = rf"/api/v3/vault/{writer.vault.uuid}/\d+/items"
        edited = json.loads(end_to_end.library.invoke(writer.get))
        edited["title"] = "Edited in an outage"
        seq = end_to_end.service.requests.last_seq()

        # The writer's first copy is lost on its kept-alive connection; the
        # copy sent again, and any read-back, meet the outage.
        end_to_end.service.faults.add(method="PATCH", path_regex=patch_regex,
                                      reused_connection=True, drop=True)
        end_to_end.service.faults.add(method="PATCH", path_regex=patch_regex, delay=32)
        end_to_end.service.faults.add(method="GET", path=writer.item_path, skip=1, delay=32)
        put = Call(invocation(writer.id, "ItemsPut", item=edited)).start()
        self.assertTrue(wait_for(lambda: any(
            r.method == "PATCH" and r.error for r in writer.requests(seq))), "first copy lost")
        end_to_end.service.faults.add(path_regex=".*", delay=32, times=None)

        # Calls made while the service is silent: the first of each client
        # sends, the others wait for their turn behind it.
        blockers = [Call(c.get).start() for c in (by_ids, by_title)]
        wait_for(lambda: all(c.requests(seq) for c in (by_ids, by_title)), 10)
        resolves = [
            Call(invocation(by_ids.id, "SecretsResolve", secret_reference=(
                f"zq://{by_ids.vault.uuid}/{by_ids.item.uuid}/password"))).start(),
            Call(invocation(by_title.id, "SecretsResolve", secret_reference=(
                f"zq://{by_title.vault.uuid}/{by_title.title}/password"))).start(),
        ]
        queued_calls = [Call(text).start() for text in (
            queued.get,
            invocation(queued.id, "ItemsGet", vault_id=other.uuid, item_id=other_item.uuid),
            invocation(queued.id, "ItemsGet", vault_id=other.uuid, item_id=other_item.uuid),
            invocation(queued.id, "VaultsListAll"),
        )]
        # A call whose request is on the wire is cancelled: the call behind
        # it waits for that exchange, and is refused when it gets no answer.
        cancelled = end_to_end.library.start("invoke", cancelling.get)
        try:
            self.assertIsNone(end_to_end.library.poll_once(cancelled))
            self.assertTrue(wait_for(lambda: cancelling.requests(seq), 10), "on the wire")
            behind = Call(cancelling.get).start()
            end_to_end.library.cancel_future(cancelled)
            calls = [put, *blockers, *resolves, *queued_calls, behind]
            for call in calls:
                call.join()
        finally:
            end_to_end.library.free_future(cancelled)

        for call in calls:
            self.assertLess(call.seconds, 35, call.outcome)
        self.assertEqual(put.outcome, (1, "error when patching vault items, which may have taken"
                                          " effect (its answer was lost): " + TIMED_OUT))
        self.assertEqual([r.method for r in writer.requests(seq)],
                         ["GET", "GET", "PATCH", "PATCH"],
                         "the item is not read back after the copy that got no answer")
        for blocker in blockers:
            self.assertEqual(blocker.outcome,
                             (1, "error when retrieving item details: " + TIMED_OUT))
        self.assertEqual(resolves[0].outcome, (1, RESOLVE + "unable to retrieve item: error when"
                                                  " retrieving item details: " + NOT_SENT))
        self.assertEqual(resolves[1].outcome, (1, RESOLVE + "unable to retrieve item: error when"
                                                  " retrieving item overviews: " + NOT_SENT))
        for client in (by_ids, by_title):
            self.assertEqual(len(client.requests(seq)), 1, "the resolution sent nothing")
        messages = [call.outcome[1] for call in queued_calls]
        self.assertEqual(sum(UNANSWERED in m for m in messages), 1, messages)
        self.assertEqual(sum(NOT_SENT in m for m in messages), len(queued_calls) - 1, messages)
        self.assertEqual(len(queued.requests(seq)), 1, "the waiting calls sent nothing")
        self.assertEqual(behind.outcome, (1, "error when retrieving item details: " + NOT_SENT))
        self.assertEqual(len(cancelling.requests(seq)), 1, "the call behind sent nothing")

        end_to_end.service.faults.clear()
        self.assertTrue(
            wait_for(lambda: all(r.finished_at for r in end_to_end.service.requests.all(seq))),
            "the service holds each request a little longer than the client waited")
        for client in (queued, by_ids, by_title, writer, cancelling):
            end_to_end.library.invoke(client.get)  # later calls send as usual


class CancelTest(unittest.TestCase):
    """A cancelled call gives up its client's turn at once: still waiting,
    it leaves the line; with its request on the wire, it keeps the turn
    until that exchange ends. The host frees its handle only later."""

    def tearDown(self):
        end_to_end.service.faults.clear()

    def test_a_cancelled_call_gives_up_its_clients_turn_before_it_is_freed(self):
        for in_flight in (False, True):
            with self.subTest("request on the wire" if in_flight else "waiting its turn"):
                client = Client("Cancelled " + str(in_flight))
                seq = end_to_end.service.requests.last_seq()
                end_to_end.service.faults.add(method="GET", path=client.item_path, delay=1.5)
                first = end_to_end.library.start("invoke", client.get)
                self.assertIsNone(end_to_end.library.poll_once(first))
                self.assertTrue(wait_for(lambda: client.requests(seq)), "on the wire")
                cancelled = first
                if not in_flight:
                    cancelled = end_to_end.library.start("invoke", client.get)
                    self.assertIsNone(end_to_end.library.poll_once(cancelled), "waits its turn")
                end_to_end.library.cancel_future(cancelled)
                try:
                    if not in_flight:
                        end_to_end.library.poll_until_ready(first, timeout=20)
                        end_to_end.library.complete_text(first)
                    nxt = Call(invocation(client.id, "VaultsListAll"), timeout=10).start().join()
                    self.assertEqual(nxt.outcome[0], zq_host.STATUS_SUCCESS, nxt.outcome)
                    held, listed = client.requests(seq)
                    self.assertGreaterEqual(listed.received_at, held.finished_at,
                                            "one request in flight at a time")
                    with self.assertRaises(CallFailed) as status:
                        end_to_end.library.complete_text(cancelled)
                    self.assertEqual(status.exception.code, zq_host.STATUS_CANCELLED)
                finally:
                    end_to_end.library.free_future(cancelled)
                    if not in_flight:
                        end_to_end.library.free_future(first)


if __name__ == "__main__":
    unittest.main()
