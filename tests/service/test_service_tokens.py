import base64
import json
import re
import unittest

import mini_client
import zq_service_accounts as accounts
import zq_service_crypto as crypto


class TokenTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.account = accounts.new_account(email="  Robot@Example.COM ", iterations=1000, throttle=True)

    def test_token_is_prefix_and_unpadded_standard_base64_of_compact_json(self):
        token = self.account.token("https://127.0.0.1:1/")
        self.assertTrue(token.startswith("zqs_"))
        payload = token[4:]
        self.assertRegex(payload, r"^[A-Za-z0-9+/]*$")
        self.assertNotEqual(len(payload) % 4, 1)
        text = base64.b64decode(payload + "=" * (-len(payload) % 4)).decode()
        self.assertNotIn(" ", text)
        record = json.loads(text)
        self.assertEqual(
            list(record),
            ["signInAddress", "email", "secretKey", "srpX", "muk", "userAuth", "deviceUuid", "throttleSecret"],
        )
        self.assertEqual(record["email"], "robot@example.com")
        self.assertEqual(record["deviceUuid"], self.account.default_device)
        self.assertRegex(record["deviceUuid"], r"^[a-z2-7]{26}$")
        self.assertEqual(record["userAuth"], self.account.user_auth())
        self.assertEqual(record["muk"]["kid"], "mp")
        self.assertEqual(len(mini_client.b64url_bytes(record["muk"]["k"])), 32)
        self.assertRegex(record["throttleSecret"]["seed"], r"^[0-9a-f]{64}$")

    def test_srp_x_matches_the_stored_verifier_and_derivation(self):
        record = mini_client.decode_token(self.account.token("https://h/"))
        x = int(record["srpX"], 16)
        self.assertTrue(0 < x < crypto.SRP_N)
        self.assertRegex(record["srpX"], r"^[0-9a-f]+$")
        self.assertEqual(pow(5, x, mini_client.N), self.account.verifier)
        again = crypto.derive_srp_x(self.account.password, self.account.email, self.account.secret_key,
                                    self.account.salt, self.account.iterations)
        self.assertEqual(again, x)
        other = crypto.derive_srp_x(self.account.password + "!", self.account.email, self.account.secret_key,
                                    self.account.salt, self.account.iterations)
        self.assertNotEqual(other, x)

    def test_token_options(self):
        cases = {
            "cli muk": dict(muk_form="cli"),
            "masked secret key": dict(mask_secret_key=True),
            "no throttle": dict(include_throttle=False),
            "other device": dict(device_uuid="device-2"),
        }
        for name, options in cases.items():
            with self.subTest(name):
                record = mini_client.decode_token(self.account.token("https://h/", **options))
                if "muk_form" in options:
                    self.assertEqual(set(record["muk"]), {"k", "derivation"})
                    self.assertEqual(record["muk"]["derivation"]["alg"], "A256GCM")
                    self.assertEqual(record["muk"]["k"], self.account.muk_jwk()["k"])
                if "mask_secret_key" in options:
                    self.assertTrue(record["secretKey"].endswith("obfus"))
                    self.assertTrue(re.fullmatch(r"[0-9a-f]+obfus", record["secretKey"]))
                if "include_throttle" in options:
                    self.assertNotIn("throttleSecret", record)
                if "device_uuid" in options:
                    self.assertEqual(record["deviceUuid"], "device-2")

    def test_device_states(self):
        account = accounts.new_account(iterations=1000, device_state=accounts.DEVICE_UNREGISTERED)
        self.assertEqual(account.device_state(account.default_device), accounts.DEVICE_UNREGISTERED)
        deleted = account.add_device(accounts.DEVICE_DELETED)
        self.assertEqual(account.device_state(deleted), accounts.DEVICE_DELETED)
        account.set_device_state(deleted, accounts.DEVICE_UNREGISTERED)
        self.assertNotIn(deleted, account.devices)
        with self.assertRaises(ValueError):
            account.set_device_state(deleted, "gone")

    def test_encode_token_takes_edited_or_positional_records(self):
        record = self.account.credentials("https://h/")
        positional = list(record.values())
        self.assertEqual(mini_client.decode_token(accounts.encode_token(positional)), positional)


if __name__ == "__main__":
    unittest.main()
