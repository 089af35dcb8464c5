"""Reads tokens minted by the test service's independent token issuer with
the library's parser and compares every field with the account they were
made for.

Usage: token_crosscheck.py <path of service-account-token-tool> <tests/service directory>
"""

import itertools
import json
import subprocess
import sys
import unittest

TOOL = None


def parse_with_library(token: str):
    result = subprocess.run([TOOL, token], capture_output=True, text=True)
    return result.returncode, result.stdout.strip()


class TokenCrossCheck(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.accounts = [
            accounts.new_account(email="  Robot@Example.COM ", iterations=1000, throttle=True),
            accounts.new_account(iterations=1000, throttle=False, secret_key_version="A2"),
        ]

    def test_every_issued_form_reads_back(self):
        addresses = {
            "127.0.0.1:8443": "https://127.0.0.1:8443/",
            "https://Service.Example.com": "https://service.example.com/",
            "http://127.0.0.1:1234/": "http://127.0.0.1:1234/",
        }
        forms = itertools.product(self.accounts, addresses.items(), ("jwk", "cli"), (False, True), (False, True))
        for account, (address, normalised), muk_form, masked, throttle in forms:
            with self.subTest(email=account.email, address=address, muk=muk_form, masked=masked, throttle=throttle):
                token = account.token(address, muk_form=muk_form, mask_secret_key=masked,
                                      include_throttle=throttle)
                code, output = parse_with_library(token)
                self.assertEqual(code, 0, output)
                read = json.loads(output)
                self.assertEqual(read["signInAddress"], normalised)
                self.assertEqual(read["email"], account.email)
                self.assertEqual(read["skFormat"], account.secret_key_format)
                self.assertEqual(read["skid"], account.account_key_id)
                self.assertEqual(int(read["srpX"], 16), account.srp_x)
                self.assertEqual(read["muk"], crypto.b64url(account.muk))
                self.assertEqual(read["mukKid"], "mp")
                self.assertEqual(read["userAuth"], account.user_auth())
                self.assertEqual(read["deviceUuid"], account.default_device)
                if throttle and account.throttle is not None:
                    self.assertEqual(read["throttle"], account.throttle.token_record())
                else:
                    self.assertIsNone(read["throttle"])


if __name__ == "__main__":
    TOOL = sys.argv.pop(1)
    sys.path.insert(0, sys.argv.pop(1))
    import zq_service_accounts as accounts  # noqa: E402
    import zq_service_crypto as crypto  # noqa: E402
    unittest.main()
