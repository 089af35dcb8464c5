import http.client
import json
import threading
import time
import unittest

import socket

import zq_service_accounts as accounts
from zq_forwarder import DelayingForwarder
from zq_service_records import Fault
from test_service_signin import ServiceTestCase

KEYSETS = "/api/v2/account/keysets"


class FaultTest(ServiceTestCase):
    def test_status_for_a_number_of_requests(self):
        _, client = self.signed_in()
        self.service.faults.add(method="GET", path=KEYSETS, status=401, times=2)
        statuses = [client.authed("GET", KEYSETS).status for _ in range(3)]
        self.assertEqual(statuses, [401, 401, 200])

    def test_skip_lets_the_first_matches_through(self):
        account, client = self.new_client(device_state=accounts.DEVICE_UNREGISTERED)
        self.service.faults.add(path="/api/v3/auth/start", skip=1, json={"status": "device-deleted"})
        first = client.lookup()
        second = client.lookup()
        self.assertEqual(first["status"], "device-not-registered")
        self.assertEqual(second, {"status": "device-deleted"})
        self.assertEqual(client.lookup()["status"], "device-not-registered", "the fault applies once")

    def test_status_fault_changes_nothing_but_records_the_checks(self):
        _, client = self.signed_in()
        self.service.faults.add(method="GET", path=KEYSETS, status=500, body=b"oops")
        request_id = client.session.next_request_id
        answer = client.authed("GET", KEYSETS)
        self.assertEqual((answer.status, answer.body), (500, b"oops"))
        record = self.service.requests.all()[-1]
        self.assertTrue(record.mac_ok)
        self.assertEqual(record.request_id, request_id)
        self.assertIsNotNone(record.fault_id)
        # The refused request did not use up its id.
        self.assertEqual(client.authed("GET", KEYSETS, request_id=request_id).status, 200)

    def test_answer_replacements(self):
        cases = [
            ("json", dict(json={"keysets": [1]}), lambda a: json.loads(a.plaintext) == {"keysets": [1]}),
            ("transform", dict(transform=lambda obj: dict(obj, extra=True)),
             lambda a: json.loads(a.plaintext) == {"version": 1, "keysets": [], "extra": True}),
            ("plaintext", dict(plaintext=b"not json"), lambda a: a.plaintext == b"not json"),
            ("body", dict(body=b""), lambda a: a.body == b""),
        ]
        for name, options, check in cases:
            with self.subTest(name):
                _, client = self.signed_in()
                self.service.faults.add(method="GET", path=KEYSETS, **options)
                if name == "body":
                    answer = client.send("GET", KEYSETS + "?", {
                        "X-Tallowick-Session-Id": client.session.session_id,
                        "X-Tallowick-MAC": client.session.mac("GET", "127.0.0.1", KEYSETS, "",
                                                              client.session.next_request_id)})
                else:
                    answer = client.authed("GET", KEYSETS)
                self.assertEqual(answer.status, 200)
                self.assertTrue(check(answer))

    def test_merge_and_remove_keep_the_rest_of_the_answer(self):
        account, client = self.new_client()
        self.service.faults.add(path="/api/v3/auth/start", merge={"status": "device-deleted", "newHost": "h"},
                                remove_keys=["userAuth"])
        answer = client.lookup()
        self.assertEqual(answer["status"], "device-deleted")
        self.assertEqual(answer["newHost"], "h")
        self.assertNotIn("userAuth", answer)
        self.assertEqual(answer["accountKeyUuid"], account.account_key_id)
        # The session the answer names is real: the SRP exchange works with it.
        client.srp(answer["sessionID"])

    def test_route_runs_before_its_answer_is_replaced(self):
        account, client = self.new_client(device_state=accounts.DEVICE_UNREGISTERED)
        session_id = client.lookup()["sessionID"]
        self.service.faults.add(method="POST", path="/api/v1/device", body=b"")
        answer = client.plain("POST", "/api/v1/device", client.device_record(), {"X-Tallowick-Session-Id": session_id})
        self.assertEqual((answer.status, answer.body), (200, b""))
        self.assertEqual(account.device_state(account.default_device), accounts.DEVICE_REGISTERED)

    def test_delay_and_drop(self):
        _, client = self.signed_in()
        self.service.faults.add(path=KEYSETS, delay=0.3)
        started = time.monotonic()
        self.assertEqual(client.authed("GET", KEYSETS).status, 200)
        self.assertGreaterEqual(time.monotonic() - started, 0.3)
        self.service.faults.add(path_regex=r"/api/v2/account/.*", drop=True)
        with self.assertRaises(http.client.RemoteDisconnected):
            client.authed("GET", KEYSETS)
        self.assertEqual(client.authed("GET", KEYSETS).status, 200)

    def test_forwarder_adds_its_round_trip_and_passes_a_close_on_late(self):
        self.service.idle_close_seconds = 0.2
        try:
            forwarder = DelayingForwarder(self.service.port("http"), round_trip=0.1)
            with socket.create_connection(("127.0.0.1", forwarder.listen_port)) as sock:
                started = time.monotonic()
                sock.sendall(b"GET /api/v2/account/keysets HTTP/1.1\r\nHost: x\r\n\r\n")
                self.assertTrue(sock.recv(65536).startswith(b"HTTP/1.1 "))
                answered = time.monotonic() - started
                # The service closes the connection 0.2 s after its answer
                # left (half a round trip in); the client learns of it half a
                # round trip after the close.
                self.assertEqual(sock.recv(65536), b"")
                closed = time.monotonic() - started
            forwarder.stop()
        finally:
            self.service.idle_close_seconds = None
        self.assertGreaterEqual(answered, 0.1)
        self.assertGreaterEqual(closed, 0.05 + 0.2 + 0.05 - 0.01)

    def test_a_late_write_follows_the_whole_answer_in_a_write_of_its_own(self):
        cases = [("bytes", dict(late_write=b"late bytes"), lambda answer: b"late bytes"),
                 ("the answer again", dict(), lambda answer: answer)]
        for name, late, expected in cases:
            with self.subTest(name):
                self.service.faults.add(path=KEYSETS, late_write_after=0.2, **late)
                with socket.create_connection(("127.0.0.1", self.service.port("http"))) as sock:
                    sock.sendall(b"GET /api/v2/account/keysets HTTP/1.1\r\nHost: x\r\n\r\n")
                    answer = sock.recv(65536)
                    self.assertTrue(answer.startswith(b"HTTP/1.1 401 "), answer)
                    head, _, body = answer.partition(b"\r\n\r\n")
                    self.assertIn(b"Content-Length: %d" % len(body), head, "one write, whole")
                    started = time.monotonic()
                    self.assertEqual(sock.recv(65536), expected(answer))
                    self.assertGreaterEqual(time.monotonic() - started, 0.15)
                    # The connection stays open and answers the next request.
                    sock.sendall(b"GET /api/v2/account/keysets HTTP/1.1\r\nHost: x\r\n\r\n")
                    self.assertTrue(sock.recv(65536).startswith(b"HTTP/1.1 401 "))

    def test_reused_connection_drop_reads_the_request_and_applies_nothing(self):
        _, client = self.signed_in()
        client.keep_alive()
        self.service.faults.add(path=KEYSETS, reused_connection=True, drop=True)
        self.assertEqual(client.authed("GET", KEYSETS).status, 200, "a fresh connection passes")
        request_id = client.session.next_request_id
        with self.assertRaises(http.client.RemoteDisconnected):
            client.authed("GET", KEYSETS)
        dropped = self.service.requests.all()[-1]
        self.assertTrue(dropped.reused_connection)
        self.assertEqual((dropped.request_id, dropped.error), (request_id, "connection dropped by fault"))
        self.assertIsNotNone(dropped.finished_at)
        self.assertEqual(self.service.requests.findings(), [])
        # Sent again with its id (as a client that resends does): the service
        # takes it, since the drop applied nothing, and the log notes it.
        again = client.authed("GET", KEYSETS, request_id=request_id)
        self.assertEqual(again.status, 200)
        self.assertFalse(self.service.requests.all()[-1].reused_connection, "a new connection")
        session_id = client.session.session_id
        self.assertEqual(self.service.requests.repeated_request_ids(), [
            {"session_id": session_id, "request_id": request_id,
             "seqs": [dropped.seq, dropped.seq + 1]}])
        self.assertEqual(len(self.service.requests.findings()), 1)
        self.assertEqual(self.service.requests.findings(since=dropped.seq + 1), [])

    def raw_connection(self):
        return http.client.HTTPConnection("127.0.0.1", self.service.port("http"), timeout=10)

    def test_idle_connections_are_closed_after_the_idle_limit(self):
        _, client = self.signed_in()
        client.keep_alive()
        self.service.idle_close_seconds = 0.2
        try:
            for _ in range(2):
                self.assertEqual(client.authed("GET", KEYSETS).status, 200)
            recorded = len(self.service.requests.all())
            time.sleep(0.5)
            with self.assertRaises((http.client.RemoteDisconnected, ConnectionError)):
                client.authed("GET", KEYSETS)
            self.assertEqual(len(self.service.requests.all()), recorded, "closed before it arrived")
        finally:
            self.service.idle_close_seconds = None

    def test_redirect_then_close_keeps_the_connection_until_the_next_request(self):
        self.service.faults.add(method="GET", path=KEYSETS, status=307, redirect_then_close=True)
        connection = self.raw_connection()
        connection.request("GET", KEYSETS + "?a=b")
        answer = connection.getresponse()
        self.assertEqual((answer.status, answer.getheader("Location"), answer.getheader("Connection")),
                         (307, KEYSETS + "?a=b", None))
        answer.read()
        connection.request("GET", KEYSETS + "?a=b")
        with self.assertRaises((http.client.RemoteDisconnected, ConnectionError)):
            connection.getresponse()
        self.assertEqual([r.status for r in self.service.requests.all()], [307], "the second unrecorded")

    def test_huge_body_may_announce_another_length(self):
        self.service.faults.add(method="GET", path=KEYSETS, huge_body=1, announced_length=1 << 20)
        connection = self.raw_connection()
        connection.request("GET", KEYSETS + "?")
        answer = connection.getresponse()
        self.assertEqual(answer.getheader("Content-Length"), str(1 << 20))
        with self.assertRaises(http.client.IncompleteRead) as cut:
            answer.read()
        self.assertEqual(len(cut.exception.partial), 1)

    def test_drop_answer_keeps_what_the_route_did(self):
        account, client = self.new_client(device_state=accounts.DEVICE_UNREGISTERED)
        session_id = client.lookup()["sessionID"]
        self.service.faults.add(method="POST", path="/api/v1/device", drop_answer=True)
        with self.assertRaises(http.client.RemoteDisconnected):
            client.plain("POST", "/api/v1/device", client.device_record(), {"X-Tallowick-Session-Id": session_id})
        self.assertEqual(account.device_state(account.default_device), accounts.DEVICE_REGISTERED)
        record = self.service.requests.all()[-1]
        self.assertEqual((record.status, record.answered_at), (200, None))

    def test_stalled_error_and_huge_body(self):
        _, client = self.signed_in()
        self.service.faults.add(path=KEYSETS, status=401, stall=30, stall_length=1000)
        self.service.faults.add(path=KEYSETS, huge_body=3 << 20)
        connection = http.client.HTTPConnection("127.0.0.1", self.service.port("http"), timeout=5)
        connection.request("GET", KEYSETS + "?")
        response = connection.getresponse()
        self.assertEqual((response.status, response.getheader("Content-Length")), (401, "1000"))
        connection.sock.settimeout(0.3)
        with self.assertRaises(TimeoutError):
            response.read(1)  # announced, never sent
        connection.close()
        huge = client.send("GET", KEYSETS + "?")
        self.assertEqual((huge.status, len(huge.body)), (200, 3 << 20))
        self.assertEqual([r.status for r in self.service.requests.all()], [401, 200])

    def test_requests_of_a_session_that_overlap_are_noted(self):
        _, client = self.signed_in()
        self.service.faults.add(path=KEYSETS, delay=0.5)
        first_id = client.session.next_request_id
        client.session.next_request_id += 1
        slow = threading.Thread(target=client.authed, args=("GET", KEYSETS), kwargs={"request_id": first_id})
        slow.start()
        while not self.service.requests.all():
            time.sleep(0.01)
        self.assertEqual(client.authed("GET", KEYSETS).status, 200)
        slow.join()
        first, second = self.service.requests.all()
        self.assertEqual(self.service.requests.overlaps(), [
            {"session_id": client.session.session_id, "seq": second.seq, "while": [first.seq]}])
        self.assertEqual(len(self.service.requests.findings()), 1)
        self.assertEqual(client.authed("GET", KEYSETS).status, 200)
        self.assertEqual(len(self.service.requests.findings()), 1, "one after the other is fine")

    def test_matching(self):
        fault = Fault(method="PUT", path_regex=r"/api/v1/device/[^/]+/reauthorize")
        self.assertTrue(fault.matches("PUT", "/api/v1/device/abc/reauthorize"))
        self.assertFalse(fault.matches("POST", "/api/v1/device/abc/reauthorize"))
        self.assertFalse(fault.matches("PUT", "/api/v1/device/abc/reauthorize/x"))
        self.assertTrue(Fault().matches("GET", "/anything"))
        self.assertFalse(Fault(path="/a").matches("GET", "/a/b"))

    def test_fault_from_json(self):
        fault = Fault.from_json({"method": "GET", "path": KEYSETS, "status": 503, "times": None,
                                 "body_text": "x", "plaintext_b64": "eXo=", "json": None,
                                 "merge": {"a": 1}, "remove_keys": ["b"]})
        self.assertEqual((fault.merge, fault.remove_keys), ({"a": 1}, ["b"]))
        self.assertEqual((fault.status, fault.times, fault.body, fault.plaintext), (503, None, b"x", b"yz"))
        self.assertTrue(fault.has_json)
        with self.assertRaises(ValueError):
            Fault.from_json({"stauts": 1})
        fault = Fault.from_json({"reused_connection": True, "drop_answer": True, "stall": 2,
                                 "stall_length": 5, "huge_body": 9})
        self.assertEqual((fault.reused_connection, fault.drop_answer, fault.stall, fault.stall_length,
                          fault.huge_body), (True, True, 2.0, 5, 9))
        self.assertFalse(fault.matches("GET", "/a"))
        self.assertTrue(fault.matches("GET", "/a", reused=True))


if __name__ == "__main__":
    unittest.main()
