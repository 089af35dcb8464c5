"""Checks the library's throttling tokens against an independent PASETO
v4.public implementation (PAE + Ed25519 from python3-cryptography).

Usage: throttle_token_crosscheck.py <path of throttle-token-tool>
"""

import base64
import datetime
import json
import struct
import subprocess
import sys
import unittest

from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey

IMPLICIT_ASSERTION = b"ZQ throttling token"
HEADER = b"v4.public."
TOOL = None


def pae(*pieces: bytes) -> bytes:
    out = struct.pack("<Q", len(pieces))
    for piece in pieces:
        out += struct.pack("<Q", len(piece)) + piece
    return out


def b64url(data: bytes) -> str:
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


def rfc3339(seconds: int) -> str:
    return datetime.datetime.fromtimestamp(seconds, datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


def expected_token(seed: bytes, key_id: str, issued: int) -> str:
    claims = json.dumps({"iat": rfc3339(issued), "exp": rfc3339(issued + 3600)},
                        separators=(",", ":")).encode()
    footer = json.dumps({"kid": key_id}, separators=(",", ":"), ensure_ascii=False).encode()
    signature = Ed25519PrivateKey.from_private_bytes(seed).sign(
        pae(HEADER, claims, footer, IMPLICIT_ASSERTION))
    return HEADER.decode() + b64url(claims + signature) + "." + b64url(footer)


def library_token(seed: bytes, key_id: str, issued: int) -> str:
    result = subprocess.run([TOOL, seed.hex(), key_id.encode().hex(), str(issued)],
                            capture_output=True, text=True, check=True)
    return result.stdout.strip()


class ThrottleTokenCrossCheck(unittest.TestCase):
    def test_tokens_match(self):
        cases = [
            (bytes(range(32)), "key-1", 0),
            (bytes.fromhex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60"),
             "01HZX3Y7Q5", 1704065400),
            (bytes([0xff] * 32), "quote\" backslash\\ é ✓", 951866000),
            (bytes([7] * 32), "", 2000000000),
        ]
        for seed, key_id, issued in cases:
            with self.subTest(key_id=key_id, issued=issued):
                self.assertEqual(library_token(seed, key_id, issued),
                                 expected_token(seed, key_id, issued))


if __name__ == "__main__":
    TOOL = sys.argv.pop(1)
    unittest.main()
