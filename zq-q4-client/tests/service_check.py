"""End-to-end check of the authenticated session against the test service.

The test service's own minimal client signs in (SRP) and hands the session
id, the session key and a first request id to the C++ tool, which sends
requests through an AuthenticatedSession over the real HTTP fetcher. The
service checks each request's MAC, request id and sealed body; this script
checks what the service recorded and what the tool printed.

Usage: service_check.py <tool> <repository root>
"""

import base64
import hashlib
import json
import os
import sys
import unittest

TOOL = sys.argv[1]
ROOT = sys.argv[2]
sys.path.insert(0, os.path.join(ROOT, "tests", "service"))

import mini_client  # noqa: E402
from service_test_support import ServiceTestCase  # noqa: E402

ZQ_USER_AGENT = "1|SDK|1000001|dev|||tool|1|linux|6|x86_64"


def b64url(data: bytes) -> str:
    return base64.urlsafe_b64encode(data).decode().rstrip("=")


class AuthenticatedSessionAgainstService(ServiceTestCase):
    def signed_in(self, scheme: str, verify: bool = True, **account_options) -> tuple:
        """An account and the minimal client signed in to it; the request log
        starts empty."""
        account = self.new_account(**account_options)
        client = mini_client.MiniClient(self.service.token(account, scheme), self.service.ca_file)
        session = client.sign_in(verify=verify)
        self.service.requests.clear()
        return account, client, session

    def run_tool(self, scheme: str, client, session, requests: list) -> list:
        """Sends `requests` (method, path, body or "-") through the tool's
        session; gives the tool's output lines."""
        args = [TOOL, self.service.base_url(scheme), session.session_id, session.key.hex(),
                str(session.next_request_id), client.extra_headers.get("ZQ-Throttling-Token", "")]
        for request in requests:
            args += list(request)
        return self.tool_output(args)

    def verify_body(self, client, session) -> tuple:
        h_a = hashlib.sha256(session.session_id.encode()).digest()
        client_hash = b64url(hashlib.sha256(hashlib.sha256(client.skid.encode()).digest() + h_a).digest())
        body = json.dumps({"sessionID": session.session_id, "clientVerifyHash": client_hash,
                           "client": "Kestrelle SDK/0.1", "device": None}, separators=(",", ":"))
        expected_hash = hashlib.sha256(h_a + hashlib.sha256(client_hash.encode()).digest()).digest()
        return body, expected_hash

    def test_verify_then_routes_with_counting_request_ids(self):
        for scheme in ("http", "https"):
            with self.subTest(scheme=scheme):
                self.service.faults.clear()
                # The third request is refused with 401 before its route runs.
                self.service.faults.add(method="GET", path="/api/v2/account/keysets", status=401, skip=1)
                account, client, session = self.signed_in(scheme, verify=False)
                body, expected_hash = self.verify_body(client, session)
                first_id = session.next_request_id
                lines = self.run_tool(scheme, client, session, [
                    ("POST", "api/v2/auth/verify", body),
                    ("GET", "api/v2/account/keysets", "-"),
                    ("GET", "api/v2/account/keysets", "-"),
                    ("GET", "api/v2/account/keysets", "ignored body")])
                self.assertEqual(len(lines), 4, lines)

                self.assertTrue(lines[0].startswith("ok "), lines[0])
                reply = json.loads(lines[0][3:])
                self.assertEqual(reply["userUuid"], account.user_uuid)
                self.assertEqual(mini_client.b64url_bytes(reply["serverVerifyHash"]), expected_hash)
                keysets = json.loads(lines[1][3:])
                self.assertEqual(len(keysets["keysets"]), len(account.keysets))
                self.assertEqual(lines[2], "error http error: unexpected http status: 401 Unauthorized")
                self.assertEqual(json.loads(lines[3][3:]), keysets)

                recorded = self.service.requests.all()
                self.assertEqual(len(recorded), 4)
                for index, request in enumerate(recorded):
                    self.assertTrue(request.authenticated, request.error)
                    self.assertEqual(request.session_id, session.session_id)
                    self.assertEqual(request.request_id, first_id + index)
                    self.assertTrue(request.mac_ok, request.error)
                    self.assertEqual(request.header("ZQ-User-Agent"), ZQ_USER_AGENT)
                    self.assertEqual(request.header("User-Agent"), "Kestrelle C++ SDK/0.1 tool/1")
                    self.assertEqual(request.header("X-Tallowick-Client"), "Kestrelle SDK/0.1")
                    self.assertIsNone(request.header("ZQ-Data-Consistency"))
                self.assertEqual(recorded[0].plaintext.decode(), body)
                for request in recorded[1:]:
                    self.assertEqual(request.body, b"")
                self.assertEqual([r.status for r in recorded], [200, 200, 401, 200])

    def test_throttling_token_travels_as_an_extra_header(self):
        account, client, session = self.signed_in("http", throttle=True)
        lines = self.run_tool("http", client, session, [("GET", "api/v2/account/keysets", "-")])
        self.assertEqual(len(lines), 1, lines)
        self.assertTrue(lines[0].startswith('ok {"version":1,"keysets":[{'), lines[0])
        recorded = self.service.requests.all()
        self.assertEqual(len(recorded), 1)
        self.assertTrue(recorded[0].throttle_token_ok, recorded[0].error)
        self.assertEqual(recorded[0].header("ZQ-Throttling-Token"), client.extra_headers["ZQ-Throttling-Token"])

    def test_expired_session_is_answered_401_and_the_answer_is_reported(self):
        account, client, session = self.signed_in("http")
        self.service.expire_sessions(account)
        lines = self.run_tool("http", client, session, [("GET", "api/v2/account/keysets", "-")])
        self.assertEqual(lines, ["error http error: unexpected http status: 401 Unauthorized"])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
