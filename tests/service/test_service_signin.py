import json
import secrets
import time
import unittest

import mini_client
import service_test_support
import zq_service_accounts as accounts
from service_test_support import ITERATIONS
from zq_test_service import Reply, TestService


class ServiceTestCase(service_test_support.ServiceTestCase):
    client_must_behave = False  # these tests resend and overlap on purpose

    def new_client(self, scheme="http", **account_options):
        account = self.new_account(keysets=0, **account_options)
        client = mini_client.MiniClient(self.service.token(account, scheme), self.service.ca_file)
        return account, client

    def signed_in(self, **options):
        """A client signed in and verified; the request log starts empty."""
        account, client = self.new_client(**options)
        client.sign_in()
        self.service.requests.clear()
        return account, client

    def routes_seen(self):
        return [(r.method, r.path, r.status) for r in self.service.requests.all()]


class SignInTest(ServiceTestCase):
    def test_sign_in_by_device_state_over_both_schemes(self):
        cases = [
            (accounts.DEVICE_REGISTERED, []),
            (accounts.DEVICE_UNREGISTERED, [("POST", "/api/v1/device", 200), ("POST", "/api/v3/auth/start", 200)]),
            (accounts.DEVICE_DELETED, [("PUT", None, 200), ("POST", "/api/v3/auth/start", 200)]),
        ]
        for scheme in ("http", "https"):
            for state, device_steps in cases:
                with self.subTest(scheme=scheme, state=state):
                    self.service.requests.clear()
                    account, client = self.new_client(scheme, device_state=state)
                    client.sign_in()
                    self.assertEqual(client.user_uuid, account.user_uuid)
                    answer = client.authed("GET", "/api/v2/account/keysets")
                    self.assertEqual(json.loads(answer.plaintext), {"version": 1, "keysets": []})
                    reauthorize = f"/api/v1/device/{account.default_device}/reauthorize"
                    expected = (
                        [("POST", "/api/v3/auth/start", 200)]
                        + [(m, p or reauthorize, s) for m, p, s in device_steps]
                        + [("POST", "/api/v1/auth", 200), ("POST", "/api/v2/auth/verify", 200),
                           ("GET", "/api/v2/account/keysets", 200)]
                    )
                    self.assertEqual(self.routes_seen(), expected)
                    self.assertEqual(account.device_state(account.default_device), accounts.DEVICE_REGISTERED)
                    self.assertTrue(all(r.scheme == scheme for r in self.service.requests.all()))

    def test_device_step_uses_first_session_and_srp_the_second(self):
        account, client = self.new_client(device_state=accounts.DEVICE_UNREGISTERED)
        client.sign_in()
        starts = self.service.requests.matching("POST", "/api/v3/auth/start")
        first, second = (r.response_json["sessionID"] for r in starts)
        self.assertNotEqual(first, second)
        register = self.service.requests.matching("POST", "/api/v1/device")[0]
        self.assertEqual(register.header("X-Tallowick-Session-Id"), first)
        srp = self.service.requests.matching("POST", "/api/v1/auth")[0]
        self.assertEqual(srp.header("X-Tallowick-Session-Id"), second)
        self.assertEqual(account.extra["device_records"][account.default_device], client.device_record())

    def test_lookup_answer(self):
        account, client = self.new_client()
        answer = client.lookup()
        self.assertEqual(set(answer), {"status", "accountKeyUuid", "sessionID", "userAuth"})
        self.assertEqual(answer["status"], "ok")
        self.assertEqual(answer["accountKeyUuid"], account.account_key_id)
        self.assertEqual(answer["userAuth"], account.user_auth())
        self.assertRegex(answer["sessionID"], r"^[A-Z2-7]{26}$")

    def test_lookup_with_another_secret_key_reports_the_accounts_key_id(self):
        account, client = self.new_client()
        client.skid = "ZZZZZZ"
        self.assertEqual(client.lookup()["accountKeyUuid"], account.account_key_id)

    def test_sign_in_request_refusals(self):
        account, client = self.new_client(device_state=accounts.DEVICE_UNREGISTERED)
        session_id = client.lookup()["sessionID"]
        header = {"X-Tallowick-Session-Id": session_id}
        record = client.device_record()
        cases = [
            ("unknown e-mail", "POST", "/api/v3/auth/start",
             {"email": "nobody@example.com", "skFormat": "A3", "skid": "AAAAAA", "deviceUuid": "d"}, None, 404),
            ("lookup without device", "POST", "/api/v3/auth/start", {"email": account.email}, None, 400),
            ("register without session", "POST", "/api/v1/device", record, None, 401),
            ("register unknown session", "POST", "/api/v1/device", record,
             {"X-Tallowick-Session-Id": "AAAAAAAA"}, 401),
            ("register other device", "POST", "/api/v1/device", dict(record, uuid="other"), header, 400),
            ("register incomplete record", "POST", "/api/v1/device",
             {k: v for k, v in record.items() if k != "osName"}, header, 400),
            ("reauthorize unknown device", "PUT", f"/api/v1/device/{account.default_device}/reauthorize",
             None, header, 404),
            ("reauthorize other device", "PUT", "/api/v1/device/other/reauthorize", None, header, 400),
            ("srp unregistered device", "POST", "/api/v1/auth", {"sessionID": session_id, "userA": "10"},
             header, 403),
            ("wrong method", "GET", "/api/v1/auth", None, header, 405),
            ("unknown route", "POST", "/api/v1/nothing", {}, header, 404),
        ]
        for name, method, path, body, headers, status in cases:
            with self.subTest(name):
                self.assertEqual(client.plain(method, path, body, headers).status, status)
        self.assertEqual(account.device_state(account.default_device), accounts.DEVICE_UNREGISTERED)
        lookup = json.dumps({"email": account.email, "skFormat": "A3", "skid": "AAAAAA", "deviceUuid": "d"})
        for name, body in (("repeated key", lookup[:-1] + ',"skid":"BBBBBB"}'), ("NaN", lookup[:-1] + ',"n":NaN}'),
                           ("truncated", lookup[:-1])):
            with self.subTest(name):
                self.assertEqual(client.send("POST", "/api/v3/auth/start?", body=body.encode()).status, 400)

    def test_srp_refusals(self):
        account, client = self.new_client()
        session_id = client.lookup()["sessionID"]
        header = {"X-Tallowick-Session-Id": session_id}
        cases = [
            ("session id differs", {"sessionID": "AAAAAAAA", "userA": "10"}, 400),
            ("A is zero", {"sessionID": session_id, "userA": "0"}, 400),
            ("A is N", {"sessionID": session_id, "userA": format(mini_client.N, "x")}, 400),
            ("A not hex", {"sessionID": session_id, "userA": "0x10"}, 400),
            ("A missing", {"sessionID": session_id}, 400),
        ]
        for name, body, status in cases:
            with self.subTest(name):
                self.assertEqual(client.plain("POST", "/api/v1/auth", body, header).status, status)
        client.srp(session_id)
        again = client.plain("POST", "/api/v1/auth", {"sessionID": session_id, "userA": "10"}, header)
        self.assertEqual(again.status, 401, "a sign-in session runs one SRP exchange")

    def test_every_sign_in_makes_a_new_session(self):
        _, client = self.new_client()
        first = client.sign_in().session_id
        second = client.sign_in().session_id
        self.assertNotEqual(first, second)
        self.assertEqual(client.authed("GET", "/api/v2/account/keysets").status, 200)


class AuthenticatedRequestTest(ServiceTestCase):
    def test_refusals(self):
        def send(client, **options):
            return client.authed("GET", "/api/v2/account/keysets", **options).status

        def wrong_mac(client):
            return send(client, mac="v1|5|AAAAAAAAAAAAAAAA")

        def mac_for_other_path(client):
            session = client.session
            request_id = session.next_request_id
            mac = session.mac("GET", "127.0.0.1", "/api/v2/account/other", "", request_id)
            return send(client, mac=mac)

        def mac_for_other_host(client):
            session = client.session
            mac = session.mac("GET", "localhost", "/api/v2/account/keysets", "", session.next_request_id)
            return send(client, mac=mac)

        def replayed_id(client):
            send(client, request_id=100)
            return send(client, request_id=100)

        def lower_id(client):
            send(client, request_id=100)
            return send(client, request_id=99)

        def unknown_session(client):
            client.session.session_id = "AAAAAAAAAAAAAAAA"
            return send(client)

        def expired(client):
            self.service.expire_sessions()
            return send(client)

        def get_with_body(client):
            return send(client, body=b"{}")

        def post_not_jwe(client):
            return client.authed("POST", "/api/v2/auth/verify", body=b'{"sessionID":"x"}').status

        def verify_without_device(client):
            return client.authed("POST", "/api/v2/auth/verify", {
                "sessionID": client.session.session_id, "clientVerifyHash": "AAAA", "client": "c"}).status

        def wrong_client_hash(client):
            return client.authed("POST", "/api/v2/auth/verify", {
                "sessionID": client.session.session_id, "clientVerifyHash": "AAAA", "client": "c",
                "device": None}).status

        cases = [
            (wrong_mac, 401), (mac_for_other_path, 401), (mac_for_other_host, 401), (replayed_id, 401),
            (lower_id, 401), (unknown_session, 401), (expired, 401), (get_with_body, 400),
            (post_not_jwe, 400), (verify_without_device, 400), (wrong_client_hash, 401),
        ]
        for case, status in cases:
            with self.subTest(case.__name__):
                _, client = self.signed_in()
                self.assertEqual(case(client), status)

    def test_first_request_id_range(self):
        for request_id, status in ((0, 401), (1, 200), (0xFFFFFF, 200), (0x1000000, 401)):
            with self.subTest(request_id=request_id):
                _, client = self.new_client()
                client.sign_in(verify=False)
                client.session.next_request_id = request_id
                if status == 200:
                    client.verify()
                else:
                    self.assertEqual(client.authed("POST", "/api/v2/auth/verify", {}).status, 401)

    def test_routes_need_a_verified_session(self):
        _, client = self.new_client()
        client.sign_in(verify=False)
        self.assertEqual(client.authed("GET", "/api/v2/account/keysets").status, 401)
        self.assertEqual(self.service.requests.all()[-1].error, "session not verified")
        client.verify()
        self.assertEqual(client.authed("GET", "/api/v2/account/keysets").status, 200)

    def test_counter_may_skip_ids_and_query_is_signed(self):
        _, client = self.signed_in()
        client.session.next_request_id += 5
        self.assertEqual(client.authed("GET", "/api/v2/account/keysets", query="a=1&b=x%20y").status, 200)
        record = self.service.requests.all()[-1]
        self.assertEqual(record.query, "a=1&b=x%20y")
        self.assertTrue(record.mac_ok)

    def test_idle_session_is_refused(self):
        service = TestService(https=False, session_idle_seconds=0.2).start()
        try:
            account = service.create_account(iterations=ITERATIONS, keysets=0)
            client = mini_client.MiniClient(service.token(account, "http"))
            client.sign_in()
            self.assertEqual(client.authed("GET", "/api/v2/account/keysets").status, 200)
            time.sleep(0.3)
            self.assertEqual(client.authed("GET", "/api/v2/account/keysets").status, 401)
            self.assertEqual(service.requests.all()[-1].error, "session idle for too long")
        finally:
            service.stop()

    def test_recorded_request(self):
        account, client = self.signed_in()
        client.verify()
        (record,) = self.service.requests.all()
        self.assertEqual((record.method, record.target, record.path, record.query), (
            "POST", "/api/v2/auth/verify?", "/api/v2/auth/verify", ""))
        self.assertTrue(record.authenticated)
        self.assertTrue(record.mac_ok)
        self.assertEqual(record.session_id, client.session.session_id)
        self.assertEqual(record.request_id, client.session.next_request_id - 1)
        self.assertEqual(record.header("x-tallowick-session-id"), client.session.session_id)
        self.assertEqual(record.header("User-Agent"), "Kestrelle Python SDK/0.1 mini/1")
        self.assertEqual(record.json["sessionID"], client.session.session_id)
        self.assertEqual(json.loads(record.body)["kid"], client.session.session_id)
        self.assertEqual(record.response_json["userUuid"], account.user_uuid)
        self.assertEqual(record.status, 200)
        self.assertLessEqual(record.received_at, record.answered_at)
        as_json = json.loads(json.dumps(record.to_json()))
        self.assertEqual(as_json["json"], record.json)
        self.assertEqual(as_json["route"], "/api/v2/auth/verify")

    def test_throttle_tokens(self):
        account, client = self.new_client(throttle=True)
        client.sign_in()
        self.assertTrue(all(r.throttle_token_ok for r in self.service.requests.all()))
        self.assertEqual(len({r.header("ZQ-Throttling-Token") for r in self.service.requests.all()}), 1)
        seed, key_uuid = account.throttle.seed.hex(), account.throttle.uuid
        cases = {
            "wrong assertion": mini_client.make_throttle_token(seed, key_uuid, implicit=b"x" * 19),
            "unknown key": mini_client.make_throttle_token(secrets.token_bytes(32).hex(), "nobody"),
            "garbage": "v4.public.xyz",
        }
        for name, token in cases.items():
            with self.subTest(name):
                client.extra_headers["ZQ-Throttling-Token"] = token
                self.assertEqual(client.plain("POST", "/api/v3/auth/start", {}).status, 403)
                self.assertFalse(self.service.requests.all()[-1].throttle_token_ok)
        del client.extra_headers["ZQ-Throttling-Token"]
        self.assertEqual(client.authed("GET", "/api/v2/account/keysets").status, 200)
        self.assertIsNone(self.service.requests.all()[-1].throttle_token_ok)

    def test_added_route_gets_the_envelope(self):
        def echo(ctx):
            return Reply(json={"vault": ctx.params["vault"], "got": ctx.json_body(), "user": ctx.account.user_uuid})

        self.service.add_route("PATCH", "/api/test/{vault}/items", echo)
        account, client = self.signed_in()
        answer = client.authed("PATCH", "/api/test/v1/items", {"n": 1})
        self.assertEqual(json.loads(answer.plaintext), {"vault": "v1", "got": {"n": 1}, "user": account.user_uuid})
        self.assertEqual(client.authed("PATCH", "/api/test/v1/items", body=b"{}").status, 400)


if __name__ == "__main__":
    unittest.main()
