#!/usr/bin/python3
"""Checks the session key's request MAC, the client verify hash and AES-GCM
JWE-B blobs of the C++ code against an independent implementation written
here with Python's `cryptography`.

Usage: crosscheck.py <path of zq-crypto-crosscheck-tool>
"""
import base64
import hashlib
import hmac
import json
import os
import subprocess
import sys
import urllib.parse

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

# Shared with the service: the request-MAC key is grown from this sentence.
MAC_SENTENCE = b"Requests are signed with a key grown from this sentence."


def b64url(data: bytes) -> str:
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


def from_b64url(text: str) -> bytes:
    return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))


def request_mac(session_key: bytes, session_id: str, method: str, url: str, request_id: int) -> str:
    mac_key = hmac.new(session_key, MAC_SENTENCE, hashlib.sha256).digest()
    parts = urllib.parse.urlsplit(url)
    host = (parts.hostname or "").lower()
    message = f"{session_id}|{method}|{host}{parts.path}?{parts.query}|v1|{request_id}"
    tag = hmac.new(mac_key, message.encode(), hashlib.sha256).digest()
    return f"v1|{request_id}|{b64url(tag[:12])}"


def client_hash(session_id: str, account_key_id: str):
    h_a = hashlib.sha256(session_id.encode()).digest()
    h_b = hashlib.sha256(account_key_id.encode()).digest()
    return h_a.hex(), b64url(hashlib.sha256(h_b + h_a).digest())


def seal_16_byte_iv(key: bytes, iv: bytes, plaintext: bytes) -> bytes:
    encryptor = Cipher(algorithms.AES(key), modes.GCM(iv)).encryptor()
    return encryptor.update(plaintext) + encryptor.finalize() + encryptor.tag


class Tool:
    def __init__(self, path):
        self.process = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        text=True)

    def ask(self, *fields) -> str:
        self.process.stdin.write("\t".join(str(f) for f in fields) + "\n")
        self.process.stdin.flush()
        return self.process.stdout.readline().rstrip("\n")

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=30)


def main() -> int:
    tool = Tool(sys.argv[1])
    failures = []
    checks = 0

    def check(name, ours, theirs):
        nonlocal checks
        checks += 1
        if ours != theirs:
            failures.append(f"{name}: C++ gave {ours!r}, Python {theirs!r}")

    session_key = bytes(range(32))
    for session_id, method, url, request_id in [
        ("JXGLC7PBBVG4FN7D2YAJYZ6ZKE", "GET", "https://Service.Example.COM/api/v1/vault/abc/item/def", 0),
        ("jxglc7pbbvg4fn7d2yajyz6zke", "POST", "https://service.example.com:8443/api/v2/auth/verify", 17),
        ("AAAAAAAA", "PATCH", "https://service.example.com/api/v1/vault/x/items?a=1&b=two", 16777215),
        ("mp", "PUT", "https://127.0.0.1:5000/p?", 18446744073709551615),
        ("S3SS10N", "GET", "https://service.example.com/a%20b/c?q=%2F&x", 123456789),
    ]:
        check(f"mac {method} {url}", tool.ask("mac", session_key.hex(), session_id, method, url, request_id),
              request_mac(session_key, session_id, method, url, request_id))

    for session_id, account_key_id in [("JXGLC7PBBVG4FN7D2YAJYZ6ZKE", "ABCDEF"), ("", ""),
                                       ("s", "K9Z2QW")]:
        ours = tuple(tool.ask("hash", session_id, account_key_id).split("\t"))
        check(f"client hash {session_id!r}", ours, client_hash(session_id, account_key_id))

    key = os.urandom(32)
    for plaintext in [b"", b"{}", os.urandom(1000), os.urandom(70000)]:
        blob = json.loads(tool.ask("seal", key.hex(), "vault-key-1", plaintext.hex()))
        check("sealed blob keys", list(blob), ["cty", "kid", "enc", "iv", "data"])
        check("sealed blob header", (blob["cty"], blob["kid"], blob["enc"], len(blob["iv"])),
              ("q4+jwk+json", "vault-key-1", "A256GCM", 16))
        opened = AESGCM(key).decrypt(from_b64url(blob["iv"]), from_b64url(blob["data"]), None)
        check(f"Python opens a C++ blob of {len(plaintext)} bytes", opened, plaintext)

    for iv_length in (12, 16):
        plaintext = os.urandom(333)
        iv = os.urandom(iv_length)
        data = (AESGCM(key).encrypt(iv, plaintext, None) if iv_length == 12
                else seal_16_byte_iv(key, iv, plaintext))
        blob = json.dumps({"cty": "q4+jwk+json", "kid": "vault-key-1", "enc": "A256GCM",
                           "iv": b64url(iv), "data": b64url(data)}, separators=(",", ":"))
        check(f"C++ opens a Python blob with a {iv_length}-byte nonce",
              tool.ask("open", key.hex(), "vault-key-1", blob), plaintext.hex())
        tampered = bytearray(data)
        tampered[0] ^= 1
        blob = json.dumps({"cty": "q4+jwk+json", "kid": "vault-key-1", "enc": "A256GCM",
                           "iv": b64url(iv), "data": b64url(bytes(tampered))})
        check(f"C++ refuses a changed Python blob ({iv_length}-byte nonce)",
              tool.ask("open", key.hex(), "vault-key-1", blob), "error GcmFailedToDecrypt")

    tool.close()
    for failure in failures:
        print("FAIL", failure)
    print(f"{checks - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
