import base64
import datetime
import hashlib
import hmac
import json
import secrets
import unittest

from cryptography.hazmat.primitives.ciphers.aead import AESGCM

import mini_client
import zq_service_crypto as crypto


class GroupTest(unittest.TestCase):
    def test_prime_is_the_rfc3526_4096_bit_prime(self):
        # The mini client computes it from the formula with the digits of pi.
        self.assertEqual(crypto.SRP_N, mini_client.N)
        self.assertEqual(crypto.SRP_N.bit_length(), 4096)
        self.assertEqual(crypto.SRP_G, 5)


class SrpTest(unittest.TestCase):
    def client_key(self, x, session_id, a, B):
        N, g = mini_client.N, mini_client.G
        A = pow(g, a, N)
        u = int.from_bytes(hashlib.sha256((format(A, "x") + format(B, "x")).encode()).digest(), "big")
        k = int.from_bytes(session_id.encode(), "big")
        S = pow((B - k * pow(g, x, N)) % N, (a + (u * x) % N) % N, N)
        return A, hashlib.sha256(format(S, "x").encode()).digest()

    def test_service_and_client_derive_the_same_key(self):
        for session_id in ("ROZHSR7PJ46MMVJVRJQWWDX7LM", "rozhsr7pj46mmvjvrjqwwdx7lm", "AAAAAAAA"):
            with self.subTest(session_id=session_id):
                x = secrets.randbits(256) | 1
                server = crypto.SrpServer(crypto.srp_verifier(x), session_id)
                a = secrets.randbits(256) + 2
                A, client_key = self.client_key(x, session_id, a, server.B)
                self.assertEqual(server.session_key(A), client_key)
                self.assertTrue(1 < server.B < crypto.SRP_N)

    def test_wrong_exponent_gives_another_key(self):
        x = secrets.randbits(256)
        server = crypto.SrpServer(crypto.srp_verifier(x), "SESSION")
        A, client_key = self.client_key(x + 1, "SESSION", secrets.randbits(256) + 2, server.B)
        self.assertNotEqual(server.session_key(A), client_key)

    def test_client_public_value_checks(self):
        for text in ("", "0", "0x10", "12 ", format(crypto.SRP_N, "x"), format(2 * crypto.SRP_N, "x"), 17):
            with self.subTest(text=text):
                with self.assertRaises(crypto.ProtocolError):
                    crypto.parse_srp_public(text)
        self.assertEqual(crypto.parse_srp_public("Ff"), 255)


class SessionEnvelopeTest(unittest.TestCase):
    def setUp(self):
        self.key = secrets.token_bytes(32)
        self.cipher = crypto.SessionCipher("SESSIONID", self.key)
        self.client = mini_client.Session("SESSIONID", self.key, 1)

    def test_request_mac_matches_an_independent_computation(self):
        mac_key = crypto.request_mac_key(self.key)
        cases = [
            ("GET", "127.0.0.1", "/api/v2/account/keysets", "", 1),
            ("POST", "LocalHost", "/api/v2/auth/verify", "", 16777215),
            ("PATCH", "example.com", "/api/v1/vault/x/items", "a=1&b=two words", 0),
        ]
        for method, host, path, query, request_id in cases:
            with self.subTest(method=method, query=query):
                value = crypto.request_mac(mac_key, "SESSIONID", method, host, path, query, request_id)
                self.assertEqual(value, self.client.mac(method, host.lower(), path, query, request_id))
                tag = value.split("|")[2]
                self.assertEqual(len(tag), 16)
                self.assertFalse(set(tag) & set("+/="))
                self.assertEqual(crypto.parse_mac_header(value), (request_id, tag))

    def test_mac_key_is_hmac_of_the_shared_sentence(self):
        self.assertEqual(len(crypto.MAC_KEY_SENTENCE), 56)
        self.assertEqual(crypto.request_mac_key(self.key), hmac.new(self.key, mini_client.MAC_SENTENCE, "sha256").digest())

    def test_malformed_mac_headers(self):
        for value in ("", "v1|1", "v2|1|abc", "v1|01|abc", "v1|-1|abc", "v1|x|abc", "v1|1|a|b",
                      f"v1|{1 << 64}|abc"):
            with self.subTest(value=value):
                with self.assertRaises(crypto.ProtocolError):
                    crypto.parse_mac_header(value)

    def test_envelopes_round_trip_between_client_and_service(self):
        self.assertEqual(self.cipher.open(self.client.seal(b'{"a":1}')), b'{"a":1}')
        self.assertEqual(self.cipher.open(self.client.seal(b"")), b"")
        self.assertEqual(self.client.open(self.cipher.seal(b"answer")), b"answer")
        sealed = json.loads(self.cipher.seal(b"x"))
        self.assertEqual(list(sealed), ["cty", "kid", "enc", "iv", "data"])
        self.assertEqual(len(mini_client.b64url_bytes(sealed["iv"])), 12)

    def test_sixteen_byte_nonce_opens(self):
        iv = secrets.token_bytes(16)
        envelope = {"cty": "q4+jwk+json", "kid": "SESSIONID", "enc": "A256GCM",
                    "iv": mini_client.unpadded_b64url(iv),
                    "data": mini_client.unpadded_b64url(AESGCM(self.key).encrypt(iv, b"sixteen", None))}
        self.assertEqual(self.cipher.open(json.dumps(envelope).encode()), b"sixteen")

    def test_envelopes_that_do_not_open(self):
        good = json.loads(self.client.seal(b"payload"))
        tampered = dict(good, data=mini_client.unpadded_b64url(
            bytes([mini_client.b64url_bytes(good["data"])[0] ^ 1]) + mini_client.b64url_bytes(good["data"])[1:]))
        cases = {
            "not json": b"nope",
            "array": b"[]",
            "other kid": json.dumps(dict(good, kid="OTHER")).encode(),
            "other cty": json.dumps(dict(good, cty="q4+jwk+json ")).encode(),
            "rsa": json.dumps(dict(good, enc="RSA-OAEP")).encode(),
            "no iv": json.dumps({k: v for k, v in good.items() if k != "iv"}).encode(),
            "no data": json.dumps({k: v for k, v in good.items() if k != "data"}).encode(),
            "short iv": json.dumps(dict(good, iv=mini_client.unpadded_b64url(b"12345678"))).encode(),
            "tampered": json.dumps(tampered).encode(),
        }
        for name, body in cases.items():
            with self.subTest(name):
                with self.assertRaises(crypto.ProtocolError):
                    self.cipher.open(body)

    def test_verification_hashes(self):
        session_id, account_key = "SESSIONID", "ABC234"
        h_a = hashlib.sha256(session_id.encode()).digest()
        client = mini_client.unpadded_b64url(hashlib.sha256(hashlib.sha256(account_key.encode()).digest() + h_a).digest())
        self.assertEqual(crypto.client_verify_hash(session_id, account_key), client)
        self.assertEqual(len(client), 43)
        server = crypto.server_verify_hash(session_id, client)
        self.assertEqual(mini_client.b64url_bytes(server),
                         hashlib.sha256(h_a + hashlib.sha256(client.encode()).digest()).digest())


class ThrottleTokenTest(unittest.TestCase):
    def setUp(self):
        self.seed = secrets.token_bytes(32)
        self.keys = {"key-1": crypto.throttle_public_key(self.seed)}
        self.now = datetime.datetime.now(datetime.timezone.utc)

    def test_valid_token_names_its_key(self):
        token = mini_client.make_throttle_token(self.seed.hex(), "key-1")
        self.assertEqual(crypto.verify_throttle_token(token, self.keys, self.now), "key-1")
        self.assertEqual(len(crypto.THROTTLE_IMPLICIT_ASSERTION), 19)

    def test_refused_tokens(self):
        def forge(**options):
            return mini_client.make_throttle_token(options.pop("seed", self.seed.hex()), options.pop("kid", "key-1"),
                                                   **options)

        good = forge()
        prefix, version, payload, footer = good.split(".")
        raw = mini_client.b64url_bytes(payload)
        cases = {
            "implicit assertion": forge(implicit=b"another assertion!!"),
            "unknown key": forge(kid="key-2"),
            "other seed": forge(seed=secrets.token_bytes(32).hex()),
            "expired": forge(issued=self.now - datetime.timedelta(hours=2)),
            "issued in the future": forge(issued=self.now + datetime.timedelta(hours=1)),
            "lifetime": forge(lifetime=7200),
            "claims changed": ".".join([prefix, version, mini_client.unpadded_b64url(raw[:5] + b"X" + raw[6:]), footer]),
            "no footer": ".".join([prefix, version, payload]),
            "v3": ".".join(["v3", version, payload, footer]),
        }
        for name, token in cases.items():
            with self.subTest(name):
                with self.assertRaises(crypto.ProtocolError):
                    crypto.verify_throttle_token(token, self.keys, self.now)


class SecretKeyTest(unittest.TestCase):
    def test_masking_reverses_with_the_shared_mask(self):
        self.assertEqual(len(crypto.SECRET_KEY_MASK), 149)
        text, account_key_id = crypto.new_secret_key()
        masked = crypto.mask_secret_key(text)
        self.assertTrue(masked.endswith("obfus"))
        unmasked = "".join(chr(b ^ crypto.SECRET_KEY_MASK[i]) for i, b in enumerate(bytes.fromhex(masked[:-5])))
        self.assertEqual(unmasked, text)
        self.assertEqual(mini_client.account_key_id(text), ("A3", account_key_id))

    def test_new_keys_have_the_version_id_and_secret_lengths(self):
        text, _ = crypto.new_secret_key()
        normalised = crypto.normalise_secret_key(text)
        self.assertEqual(len(normalised), 34)
        self.assertEqual(normalised, text.replace("-", ""))
        self.assertTrue(set(normalised) <= set(crypto.SECRET_KEY_ALPHABET))

    def test_session_ids_are_strict_base32(self):
        session_id = crypto.base32_id()
        self.assertEqual(len(session_id), 26)
        decoded = base64.b32decode(session_id + "======")
        self.assertEqual(len(decoded), 16)
        # Re-encoding gives the same text: the unused trailing bits are zero.
        self.assertEqual(base64.b32encode(decoded).decode().rstrip("="), session_id)


if __name__ == "__main__":
    unittest.main()
