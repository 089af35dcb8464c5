"""Pooled connections through the C functions, against the test service over
HTTPS and plain HTTP: clients of one process share the pool, and bytes that
a faulty service or proxy sends after a whole answer never become another
call's answer. Runs in a process of its own (ctest host-connection-pool): the
service's certificate authority is put in SSL_CERT_FILE before the library
is loaded."""

import json
import threading
import time
import unittest

import host_requests
import in_process_service
import zq_host
from host_requests import invocation

service = None
library = None


def setUpModule():
    global service, library
    service, library = in_process_service.start(http=True, https=True)


def tearDownModule():
    in_process_service.stop(service)


class Client:
    """A signed-in client over `scheme` with a vault of two items, whose
    vault key is cached (each ItemsGet sends one request)."""

    def __init__(self, scheme):
        account = service.create_account(iterations=1000)
        self.vault = service.create_vault(account, "Pooled")
        self.items = [service.create_item(account, self.vault, title, password="pw")
                      for title in ("First", "Second")]
        token = service.token(account, scheme)
        self.id = library.init_client(json.dumps(host_requests.client_config(token)))
        self.get(0)

    def path(self, index):
        return f"/api/v1/vault/{self.vault.uuid}/item/{self.items[index].uuid}"

    def get(self, index):
        """The item's title, or the failure's (status, message)."""
        call = invocation(self.id, "ItemsGet", vault_id=self.vault.uuid,
                          item_id=self.items[index].uuid)
        try:
            return json.loads(library.invoke(call))["title"]
        except zq_host.CallFailed as failure:
            return failure.code, failure.message

    def resolve(self, index):
        """The item's password through SecretsResolve by ids, or the
        failure's (status, message)."""
        reference = f"zq://{self.vault.uuid}/{self.items[index].uuid}/password"
        try:
            return json.loads(library.invoke(invocation(self.id, "SecretsResolve",
                                                        secret_reference=reference)))
        except zq_host.CallFailed as failure:
            return failure.code, failure.message

    def release(self):
        library.release_client(self.id)


def requests_since(seq, path=None):
    return [r for r in service.requests.all(seq) if path is None or r.path == path]


class ConnectionPoolTest(unittest.TestCase):
    def setUp(self):
        self.first_seq = service.requests.last_seq()

    def tearDown(self):
        service.faults.clear()
        self.assertEqual(service.requests.findings(since=self.first_seq), [])

    def test_clients_of_one_process_share_the_pool(self):
        clients = [Client("https") for _ in range(2)]
        seq = service.requests.last_seq()
        stop = time.monotonic() + 1.5
        results = [[] for _ in clients]

        def loop(index):
            while time.monotonic() < stop:
                results[index].append(clients[index].get(index % 2))

        threads = [threading.Thread(target=loop, args=(i,)) for i in range(len(clients))]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        for index, titles in enumerate(results):
            self.assertGreater(len(titles), 5)
            self.assertEqual(set(titles), {("First", "Second")[index % 2]})
        sent = requests_since(seq)
        opened = [r for r in sent if not r.reused_connection]
        # One connection for each client that has a request in flight; the
        # pool held one already.
        self.assertLessEqual(len(opened), len(clients), f"{len(opened)} of {len(sent)} requests")
        for client in clients:
            client.release()

    def test_bytes_after_a_whole_answer_keep_the_next_call_off_its_connection(self):
        cases = [
            ("stray bytes", dict(late_write=b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}")),
            ("the answer again", dict()),
        ]
        for scheme in ("https", "http"):
            client = Client(scheme)
            for name, late in cases:
                with self.subTest(scheme=scheme, late=name):
                    seq = service.requests.last_seq()
                    service.faults.add(method="GET", path=client.path(0), late_write_after=0.1,
                                       **late)
                    self.assertEqual(client.get(0), "First")
                    time.sleep(0.4)  # the late write has arrived
                    self.assertEqual(client.get(1), "Second")
                    [first] = requests_since(seq, client.path(0))
                    [second] = requests_since(seq, client.path(1))
                    self.assertNotEqual(second.client_port, first.client_port)
            client.release()

    def test_an_answer_sent_again_is_never_another_calls_answer(self):
        # The copy of the first item's answer arrives after the next call's
        # read of the second item went out on the same connection: it is
        # read as that read's answer, and refused. A resolve by ids ends
        # there: its read got no answer of its own, which says nothing of
        # the item, so no title search follows.
        # The service writes the copy and the read's own answer back to back:
        # the library reads the copy alone (an answer for another item) or
        # both at once (longer than the copy announced). Either way the read
        # is refused.
        not_read = "error when retrieving item details: "
        calls = [
            ("ItemsGet", lambda client: client.get(1), not_read),
            ("SecretsResolve", lambda client: client.resolve(1),
             "error resolving secret reference: unable to retrieve item: " + not_read),
        ]
        for scheme in ("https", "http"):
            for name, call, refused in calls:
                with self.subTest(scheme=scheme, call=name):
                    client = Client(scheme)
                    seq = service.requests.last_seq()
                    service.faults.add(method="GET", path=client.path(0), late_write_after=0.5)
                    self.assertEqual(client.get(0), "First")
                    status, message = call(client)
                    self.assertEqual(status, 1)
                    self.assertTrue(message.startswith(refused), message)
                    self.assertTrue(message.endswith("deserialization error") or
                                    "is longer than its announced length" in message, message)
                    time.sleep(0.2)  # the second call's own answer waits behind the copy
                    self.assertEqual(client.get(1), "Second")
                    _, behind, after = requests_since(seq)
                    self.assertEqual(behind.client_port, requests_since(seq)[0].client_port)
                    self.assertNotEqual(after.client_port, behind.client_port)
                    client.release()


if __name__ == "__main__":
    unittest.main()
