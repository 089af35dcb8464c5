"""End-to-end sign-in against the test service over the real HTTP fetcher.

The C++ tool reads a service-account token minted by the test service, signs
in (account lookup, device registration or re-authorisation, SRP exchange),
lets the session be verified and, when asked, fetches the keysets. This
script checks what the tool printed and what the service recorded.

Usage: service_check.py <tool> <repository root>
"""

import json
import os
import sys
import unittest

TOOL = sys.argv[1]
ROOT = sys.argv[2]
sys.path.insert(0, os.path.join(ROOT, "tests", "service"))

from service_test_support import KEYSETS, LOOKUP, REGISTER, SRP, VERIFY, ServiceTestCase  # noqa: E402


def reauthorize(account) -> tuple:
    return ("PUT", f"/api/v1/device/{account.default_device}/reauthorize")


class SignInAgainstService(ServiceTestCase):
    def run_tool(self, token: str, os_name: str = "linux", keysets: bool = False) -> list:
        return self.tool_output([TOOL, token, os_name] + (["keysets"] if keysets else []))

    def test_every_device_state_over_http_and_https(self):
        for scheme in ("http", "https"):
            for state in ("registered", "unregistered", "deleted"):
                for throttle in (False, True):
                    with self.subTest(scheme=scheme, state=state, throttle=throttle):
                        self.service.requests.clear()
                        account = self.new_account(device_state=state, throttle=throttle)
                        lines = self.run_tool(self.service.token(account, scheme), keysets=True)
                        self.assertEqual(lines, [f"ok {account.user_uuid}", "keysets 1"])

                        device_step = {"registered": [],
                                       "unregistered": [REGISTER, LOOKUP],
                                       "deleted": [reauthorize(account), LOOKUP]}[state]
                        self.assertEqual(self.routes(), [LOOKUP] + device_step + [SRP, VERIFY, KEYSETS])
                        recorded = self.service.requests.all()
                        for request in recorded:
                            self.assertEqual(request.scheme, scheme)
                            self.assertEqual(request.status, 200, request.error)
                            self.assertEqual(request.header("ZQ-User-Agent"),
                                             f"1|SDK|1000001|{account.default_device}|||libcurl|8|linux|"
                                             "6.1.0-generic|x86_64")
                            self.assertEqual(request.header("User-Agent"), "Kestrelle C++ SDK/0.1 tool/1")
                            self.assertEqual(request.header("X-Tallowick-Client"), "Kestrelle SDK/0.1")
                            token = request.header("ZQ-Throttling-Token")
                            if throttle:
                                self.assertTrue(request.throttle_token_ok, request.error)
                                self.assertEqual(token, recorded[0].header("ZQ-Throttling-Token"))
                            else:
                                self.assertIsNone(token)
                        # Sign-in requests are plain; only route requests carry the
                        # consistency header.
                        for request in recorded[:-2]:
                            self.assertIsNone(request.header("X-Tallowick-MAC"))
                            self.assertFalse(request.authenticated)
                        for request in recorded[-2:]:
                            self.assertTrue(request.mac_ok, request.error)
                        for request in recorded[:-1]:
                            self.assertIsNone(request.header("ZQ-Data-Consistency"))
                        self.assertEqual(recorded[-1].header("ZQ-Data-Consistency"), "eventual")

                        # The device request names the first sign-in session, the SRP
                        # exchange the last one.
                        lookups = [r for r in recorded if (r.method, r.path) == LOOKUP]
                        first_session = lookups[0].response_json["sessionID"]
                        last_session = lookups[-1].response_json["sessionID"]
                        if device_step:
                            self.assertEqual(recorded[1].header("X-Tallowick-Session-Id"), first_session)
                        srp = next(r for r in recorded if (r.method, r.path) == SRP)
                        self.assertEqual(srp.header("X-Tallowick-Session-Id"), last_session)
                        self.assertEqual(srp.json["sessionID"], last_session)
                        self.assertEqual(recorded[-2].session_id, last_session)
                        self.assertEqual(list(lookups[0].json), ["email", "skFormat", "skid", "deviceUuid"])
                        self.assertEqual(lookups[0].json["email"], account.email)
                        self.assertEqual(lookups[0].json["skid"], account.account_key_id)

    def test_registration_record(self):
        account = self.new_account(device_state="unregistered")
        self.assertEqual(self.run_tool(self.service.token(account, "http"), os_name="Darwin"),
                         [f"ok {account.user_uuid}"])
        register = next(r for r in self.service.requests.all() if (r.method, r.path) == REGISTER)
        self.assertEqual(register.body.decode(), json.dumps({
            "uuid": account.default_device, "clientName": "Kestrelle SDK", "clientVersion": "1000001",
            "name": "SDK", "model": "x86_64", "osName": "MacOS", "osVersion": "6.1.0-generic",
            "userAgent": "Kestrelle C++ SDK/0.1 tool/1"}, separators=(",", ":")))

    def test_unknown_os(self):
        # A registered device signs in; one that must be registered is refused
        # before the registration is sent.
        registered = self.new_account()
        self.assertEqual(self.run_tool(self.service.token(registered, "http"), os_name="Plan9"),
                         [f"ok {registered.user_uuid}"])
        self.service.requests.clear()
        unregistered = self.new_account(device_state="unregistered")
        self.assertEqual(self.run_tool(self.service.token(unregistered, "http"), os_name="Plan9"),
                         ["error device error: The OS name is invalid: plan9"])
        self.assertEqual(self.routes(), [LOOKUP])

    def test_refusals(self):
        cases = [
            ("lookup answered 500", "registered", dict(method="POST", path=LOOKUP[1], status=500),
             "http error: unexpected http status: 500 Internal Server Error", [LOOKUP]),
            ("unknown status", "registered", dict(method="POST", path=LOOKUP[1], merge={"status": "Ok"}),
             "unknown device status", [LOOKUP]),
            ("no session id", "registered", dict(method="POST", path=LOOKUP[1], remove_keys=["sessionID"]),
             "invalid session id", [LOOKUP]),
            ("other account key", "registered",
             dict(method="POST", path=LOOKUP[1], merge={"accountKeyUuid": "ZZZZZZ"}),
             "invalid secret key", [LOOKUP]),
            ("no user auth", "registered", dict(method="POST", path=LOOKUP[1], remove_keys=["userAuth"]),
             "invalid user auth parameters", [LOOKUP]),
            ("lookup not JSON", "registered", dict(method="POST", path=LOOKUP[1], body=b"<html>"),
             "deserialization error", [LOOKUP]),
            ("still not registered", "unregistered",
             dict(method="POST", path=LOOKUP[1], skip=1, merge={"status": "device-not-registered"}),
             "unable to register device", [LOOKUP, REGISTER, LOOKUP]),
            ("still deleted", "deleted",
             dict(method="POST", path=LOOKUP[1], skip=1, merge={"status": "device-deleted"}),
             "deleted device", None),
            ("registration answered empty", "unregistered", dict(method="POST", path=REGISTER[1], body=b""),
             "deserialization error", [LOOKUP, REGISTER]),
            ("SRP answer without userB", "registered", dict(method="POST", path=SRP[1], json={}),
             "deserialization error", [LOOKUP, SRP]),
            ("SRP answer with B of 1", "registered", dict(method="POST", path=SRP[1], json={"userB": "1"}),
             "crypto error", [LOOKUP, SRP]),
        ]
        for name, state, fault, error, routes in cases:
            with self.subTest(name):
                self.service.faults.clear()
                self.service.requests.clear()
                account = self.new_account(device_state=state)
                self.service.faults.add(**fault)
                self.assertEqual(self.run_tool(self.service.token(account, "http")), [f"error {error}"])
                expected = routes if routes is not None else [LOOKUP, reauthorize(account), LOOKUP]
                self.assertEqual(self.routes(), expected)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
