import http.client
import json
import time
import unittest

import zq_service_accounts as accounts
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


if __name__ == "__main__":
    unittest.main()
