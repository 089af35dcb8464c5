"""A minimal client of the service protocol, written for the service's own
tests and kept apart from the service's code: it decodes tokens, signs in
(device steps, SRP), verifies the session and sends authenticated requests
the way the client library does, and opens the account's keysets, vault
keys and items and seals items of its own."""

import base64
import hashlib
import hmac
import http.client
import json
import secrets
import ssl
import struct
import urllib.parse
from datetime import datetime, timedelta, timezone

from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import ec, padding, rsa
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey
from cryptography.hazmat.primitives.ciphers.aead import AESGCM


def _arctan_inverse(x: int, one: int) -> int:
    """arctan(1/x) in fixed point with `one` as 1."""
    total, term, n, sign = 0, one // x, 1, 1
    x_squared = x * x
    while term:
        total += sign * (term // n)
        term //= x_squared
        n += 2
        sign = -sign
    return total


def rfc3526_prime_4096() -> int:
    """p = 2^4096 - 2^4032 - 1 + 2^64 * (floor(2^3966 * pi) + 240904)."""
    guard = 64
    one = 1 << (3966 + guard)
    pi_fixed = 16 * _arctan_inverse(5, one) - 4 * _arctan_inverse(239, one)
    return 2**4096 - 2**4032 - 1 + 2**64 * ((pi_fixed >> guard) + 240904)


N = rfc3526_prime_4096()
G = 5
MAC_SENTENCE = b"Requests are signed with a key grown from this sentence."
IMPLICIT_ASSERTION = b"ZQ throttling token"


def unpadded_b64url(data: bytes) -> str:
    return base64.urlsafe_b64encode(data).decode().rstrip("=")


def b64url_bytes(text: str) -> bytes:
    return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))


def decode_token(token: str) -> dict:
    assert token.startswith("zqs_"), token[:4]
    payload = token[4:]
    assert "=" not in payload
    return json.loads(base64.b64decode(payload + "=" * (-len(payload) % 4), validate=True))


def account_key_id(secret_key: str) -> tuple[str, str]:
    alphabet = "23456789ABCDEFGHJKLMNPQRSTVWXYZ"
    key = "".join(c for c in secret_key.upper() if c in alphabet)
    return key[:2], key[2:8]


def make_throttle_token(seed_hex: str, key_uuid: str, issued: datetime | None = None,
                        implicit: bytes = IMPLICIT_ASSERTION, lifetime: int = 3600) -> str:
    issued = (issued or datetime.now(timezone.utc)).replace(microsecond=0)
    fmt = "%Y-%m-%dT%H:%M:%SZ"
    claims = json.dumps(
        {"iat": issued.strftime(fmt), "exp": (issued + timedelta(seconds=lifetime)).strftime(fmt)},
        separators=(",", ":"),
    ).encode()
    footer = json.dumps({"kid": key_uuid}, separators=(",", ":")).encode()
    header = b"v4.public."
    pieces = [header, claims, footer, implicit]
    pae = struct.pack("<Q", len(pieces)) + b"".join(struct.pack("<Q", len(p)) + p for p in pieces)
    signature = Ed25519PrivateKey.from_private_bytes(bytes.fromhex(seed_hex)).sign(pae)
    return "v4.public." + unpadded_b64url(claims + signature) + "." + unpadded_b64url(footer)


class Answer:
    def __init__(self, status: int, body: bytes):
        self.status = status
        self.body = body

    def json(self):
        return json.loads(self.body)


class Session:
    def __init__(self, session_id: str, key: bytes, first_request_id: int):
        self.session_id = session_id
        self.key = key
        self.mac_key = hmac.new(key, MAC_SENTENCE, hashlib.sha256).digest()
        self.next_request_id = first_request_id

    def mac(self, method: str, host: str, path: str, query: str, request_id: int) -> str:
        message = f"{self.session_id}|{method}|{host}{path}?{query}|v1|{request_id}".encode()
        return f"v1|{request_id}|" + unpadded_b64url(hmac.new(self.mac_key, message, hashlib.sha256).digest()[:12])

    def seal(self, plaintext: bytes) -> bytes:
        iv = secrets.token_bytes(12)
        data = AESGCM(self.key).encrypt(iv, plaintext, None)
        return json.dumps({"cty": "q4+jwk+json", "kid": self.session_id, "enc": "A256GCM",
                           "iv": unpadded_b64url(iv), "data": unpadded_b64url(data)}).encode()

    def open(self, body: bytes) -> bytes:
        envelope = json.loads(body)
        assert envelope["kid"] == self.session_id and envelope["enc"] == "A256GCM"
        return AESGCM(self.key).decrypt(b64url_bytes(envelope["iv"]), b64url_bytes(envelope["data"]), None)


class MiniClient:
    def __init__(self, token: str, ca_file: str | None = None, os_name: str = "linux"):
        self.credentials = decode_token(token)
        self.base = urllib.parse.urlsplit(self.credentials["signInAddress"])
        self.ca_file = ca_file
        self.os_name = os_name
        self.sk_format, self.skid = account_key_id(self.credentials["secretKey"])
        self.x = int(self.credentials["srpX"], 16)
        self.extra_headers = {}
        throttle = self.credentials.get("throttleSecret")
        if throttle:
            self.extra_headers["ZQ-Throttling-Token"] = make_throttle_token(throttle["seed"], throttle["uuid"])
        self.session: Session | None = None
        self.user_uuid = None
        self.kept_connection = None  # see keep_alive

    # -------------------------------------------------------------- transport

    def _connection(self):
        if self.base.scheme == "https":
            context = ssl.create_default_context(cafile=self.ca_file)
            return http.client.HTTPSConnection(self.base.hostname, self.base.port, context=context, timeout=30)
        return http.client.HTTPConnection(self.base.hostname, self.base.port, timeout=30)

    def send(self, method: str, target: str, headers: dict | None = None, body: bytes = b"") -> Answer:
        all_headers = {"ZQ-User-Agent": "1|SDK|1000001|dev|||mini|1|linux|6|x86_64",
                       "User-Agent": "Kestrelle Python SDK/0.1 mini/1", "X-Tallowick-Client": "Kestrelle SDK/0.1"}
        all_headers.update(headers or {})
        all_headers.update(self.extra_headers)
        connection = self.kept_connection or self._connection()
        try:
            connection.request(method, target, body=body or None, headers=all_headers)
            response = connection.getresponse()
            return Answer(response.status, response.read())
        finally:
            if connection is not self.kept_connection:
                connection.close()

    def keep_alive(self, on: bool = True):
        """With `on`, every request goes on one connection, kept open
        between them (a new one after the service closed it)."""
        if self.kept_connection is not None:
            self.kept_connection.close()
        self.kept_connection = self._connection() if on else None

    def plain(self, method: str, path: str, record=None, headers=None) -> Answer:
        body = b"" if record is None else json.dumps(record, separators=(",", ":")).encode()
        return self.send(method, path + "?", headers, body)

    # -------------------------------------------------------------- sign-in

    def lookup(self) -> dict:
        answer = self.plain("POST", "/api/v3/auth/start", {
            "email": self.credentials["email"], "skFormat": self.sk_format, "skid": self.skid,
            "deviceUuid": self.credentials["deviceUuid"]})
        assert answer.status == 200, (answer.status, answer.body)
        return answer.json()

    def device_record(self) -> dict:
        return {"uuid": self.credentials["deviceUuid"], "clientName": "Kestrelle SDK", "clientVersion": "1000001",
                "name": "SDK", "model": "x86_64", "osName": "Linux", "osVersion": "6.1",
                "userAgent": "Kestrelle Python SDK/0.1 mini/1"}

    def device_step(self, start: dict) -> dict:
        session_header = {"X-Tallowick-Session-Id": start["sessionID"]}
        if start.get("status") == "device-not-registered":
            answer = self.plain("POST", "/api/v1/device", self.device_record(), session_header)
        elif start.get("status") == "device-deleted":
            answer = self.plain("PUT", f"/api/v1/device/{self.credentials['deviceUuid']}/reauthorize",
                                None, session_header)
        else:
            return start
        assert answer.status == 200, (answer.status, answer.body)
        return self.lookup()

    def srp(self, session_id: str) -> bytes:
        a = secrets.randbits(256) + 2
        A = pow(G, a, N)
        answer = self.plain("POST", "/api/v1/auth", {"sessionID": session_id, "userA": format(A, "x")},
                            {"X-Tallowick-Session-Id": session_id})
        assert answer.status == 200, (answer.status, answer.body)
        B = int(answer.json()["userB"], 16)
        assert 1 < B < N
        u = int.from_bytes(hashlib.sha256((format(A, "x") + format(B, "x")).encode()).digest(), "big")
        k = int.from_bytes(session_id.encode(), "big")
        base = (B - k * pow(G, self.x, N)) % N
        S = pow(base, (a + u * self.x) % N, N)
        return hashlib.sha256(format(S, "x").encode()).digest()

    def sign_in(self, verify: bool = True) -> Session:
        start = self.device_step(self.lookup())
        assert start["accountKeyUuid"] == self.skid
        assert start["userAuth"] == self.credentials["userAuth"]
        key = self.srp(start["sessionID"])
        self.session = Session(start["sessionID"], key, secrets.randbelow(0xFFFFFF) + 1)
        if verify:
            self.verify()
        return self.session

    def verify(self) -> str:
        session = self.session
        h_a = hashlib.sha256(session.session_id.encode()).digest()
        client_hash = unpadded_b64url(hashlib.sha256(hashlib.sha256(self.skid.encode()).digest() + h_a).digest())
        answer = self.authed("POST", "/api/v2/auth/verify", {"sessionID": session.session_id,
                             "clientVerifyHash": client_hash, "client": "Kestrelle SDK/0.1", "device": None})
        assert answer.status == 200, (answer.status, answer.body)
        reply = json.loads(answer.plaintext)
        expected = hashlib.sha256(h_a + hashlib.sha256(client_hash.encode()).digest()).digest()
        assert b64url_bytes(reply["serverVerifyHash"]) == expected
        self.user_uuid = reply["userUuid"]
        return self.user_uuid

    # -------------------------------------------------------------- authenticated requests

    def authed(self, method: str, path: str, record=None, query: str = "", headers=None,
               request_id: int | None = None, body: bytes | None = None, mac: str | None = None) -> Answer:
        """Sends through the session; the answer gets `.plaintext` (None when
        the status is not 2xx)."""
        session = self.session
        if request_id is None:
            request_id = session.next_request_id
            session.next_request_id += 1
        if body is None:
            if method in ("POST", "PUT", "PATCH"):
                body = session.seal(b"" if record is None else json.dumps(record).encode())
            else:
                body = b""
        all_headers = dict(headers or {})
        all_headers["X-Tallowick-Session-Id"] = session.session_id
        all_headers["X-Tallowick-MAC"] = mac or session.mac(method, self.base.hostname.lower(), path, query, request_id)
        answer = self.send(method, f"{path}?{query}", all_headers, body)
        answer.plaintext = session.open(answer.body) if 200 <= answer.status < 300 else None
        return answer


# ------------------------------------------------------------------ keychain


def _number(text: str) -> int:
    return int.from_bytes(b64url_bytes(text), "big")


def open_aes(key: bytes, kid: str, envelope: dict) -> bytes:
    """Opens an A256GCM JWE-B that must name `kid`."""
    assert envelope["cty"] == "q4+jwk+json", envelope["cty"]
    assert envelope["enc"] == "A256GCM" and envelope["kid"] == kid, (envelope["enc"], envelope["kid"], kid)
    return AESGCM(key).decrypt(b64url_bytes(envelope["iv"]), b64url_bytes(envelope["data"]), None)


def seal_aes(key: bytes, kid: str, plaintext: bytes) -> dict:
    iv = secrets.token_bytes(12)
    return {"cty": "q4+jwk+json", "kid": kid, "enc": "A256GCM", "iv": unpadded_b64url(iv),
            "data": unpadded_b64url(AESGCM(key).encrypt(iv, plaintext, None))}


def muk_jwk(muk: dict) -> dict:
    """The token's master unlock key as a JWK; the other form carries the
    key bytes and the derivation whose "alg" it names, and the key id "mp"."""
    if "derivation" in muk:
        return {"k": muk["k"], "kid": "mp", "alg": muk["derivation"]["alg"]}
    return muk


def aes_key_from_jwk(jwk: dict) -> tuple[str, bytes]:
    assert jwk["alg"] == "A256GCM", jwk["alg"]
    key = b64url_bytes(jwk["k"])
    assert len(key) == 32
    return jwk["kid"], key


class OpenKeyset:
    def __init__(self, sym_key: bytes, private_jwk: dict, signing_jwk: dict | None):
        self.sym_key = sym_key
        self.kid = private_jwk["kid"]
        self.alg = private_jwk["alg"]
        public = rsa.RSAPublicNumbers(_number(private_jwk["e"]), _number(private_jwk["n"]))
        self.rsa_key = rsa.RSAPrivateNumbers(
            _number(private_jwk["p"]), _number(private_jwk["q"]), _number(private_jwk["d"]),
            _number(private_jwk["dp"]), _number(private_jwk["dq"]), _number(private_jwk["qi"]), public,
        ).private_key()
        self.signing_key = None
        if signing_jwk is not None:
            assert signing_jwk["crv"] == "P-256"
            self.signing_key = ec.derive_private_key(_number(signing_jwk["d"]), ec.SECP256R1())
            point = self.signing_key.public_key().public_numbers()
            assert (point.x, point.y) == (_number(signing_jwk["x"]), _number(signing_jwk["y"]))

    def unwrap(self, envelope: dict) -> bytes:
        assert envelope["kid"] == self.kid and envelope["enc"] == self.alg, (envelope["kid"], envelope["enc"])
        digest = {"RSA-OAEP": hashes.SHA1, "RSA-OAEP-256": hashes.SHA256}[self.alg]
        oaep = padding.OAEP(mgf=padding.MGF1(algorithm=digest()), algorithm=digest(), label=None)
        return self.rsa_key.decrypt(b64url_bytes(envelope["data"]), oaep)


def open_keysets(muk_jwk: dict, keysets: list) -> dict:
    """Opens every keyset: the one encrypted by "mp" with the master unlock
    key, the others by the keyset they name, in as many passes as needed.
    Gives keyset uuid -> OpenKeyset."""
    muk_kid, muk = aes_key_from_jwk(muk_jwk)
    personal = [k for k in keysets if k["encryptedBy"] == "mp"]
    assert len(personal) == 1, len(personal)
    opened, waiting = {}, list(keysets)
    while waiting:
        ready = [k for k in waiting if k["encryptedBy"] == "mp" or k["encryptedBy"] in opened]
        assert ready, "keysets that nothing opens"
        for record in ready:
            if record["encryptedBy"] == "mp":
                sym_text = open_aes(muk, muk_kid, record["encSymKey"])
            else:
                sym_text = opened[record["encryptedBy"]].unwrap(record["encSymKey"])
            kid, sym_key = aes_key_from_jwk(json.loads(sym_text))
            private_jwk = json.loads(open_aes(sym_key, kid, record["encPriKey"]))
            signing = record.get("encSPriKey")
            signing_jwk = None if signing is None else json.loads(open_aes(sym_key, kid, signing))
            opened[kid] = OpenKeyset(sym_key, private_jwk, signing_jwk)
            waiting.remove(record)
    return opened


def unwrap_vault_key(opened: dict, envelope: dict) -> tuple[str, bytes]:
    """A vault key (its kid and bytes) from its RSA-wrapped JWE-B."""
    return aes_key_from_jwk(json.loads(opened[envelope["kid"]].unwrap(envelope)))


class VaultClient:
    """Reads and writes a vault's items through a signed-in MiniClient."""

    def __init__(self, client: MiniClient):
        self.client = client
        answer = client.authed("GET", "/api/v2/account/keysets")
        assert answer.status == 200, answer.status
        self.keysets = json.loads(answer.plaintext)
        self.opened = open_keysets(muk_jwk(client.credentials["muk"]), self.keysets["keysets"])

    def get(self, path: str, query: str = ""):
        answer = self.client.authed("GET", path, query=query)
        assert answer.status == 200, (answer.status, answer.body)
        return json.loads(answer.plaintext)

    def metadata(self, vault_uuid: str) -> dict:
        return self.get(f"/api/v3/vault/{vault_uuid}", "attrs=combined-access,accessor-previews,accessors")

    def vault_key(self, vault_uuid: str) -> tuple[str, bytes]:
        return unwrap_vault_key(self.opened, self.metadata(vault_uuid)["combinedAccess"]["encVaultKey"])

    def item(self, vault_uuid: str, item_uuid: str) -> tuple[dict, dict, dict]:
        """The item record, its overview and its details."""
        kid, key = self.vault_key(vault_uuid)
        record = self.get(f"/api/v1/vault/{vault_uuid}/item/{item_uuid}")["item"]
        return (record, json.loads(open_aes(key, kid, record["encOverview"])),
                json.loads(open_aes(key, kid, record["encDetails"])))

    def patch_record(self, vault_uuid: str, uuid: str, version: int, overview: dict, details: dict,
                     template: str = "001", trashed: str = "N", created: str = "2026-01-02T03:04:05Z",
                     updated: str = "2026-01-02T03:04:05Z", fave_index: int = 0) -> dict:
        """One item of a patch with the keys in the order clients write."""
        kid, key = self.vault_key(vault_uuid)
        record = {"uuid": uuid, "itemVersion": version,
                  "encOverview": seal_aes(key, kid, json.dumps(overview).encode()),
                  "encDetails": seal_aes(key, kid, json.dumps(details).encode())}
        if fave_index:
            record["faveIndex"] = fave_index
        record.update({"trashed": trashed, "templateUuid": template, "createdAt": created,
                       "updatedAt": updated, "encryptedBy": kid})
        return record

    def patch(self, vault_uuid: str, records: list, content_version: int | None = None) -> Answer:
        if content_version is None:
            content_version = self.metadata(vault_uuid)["contentVersion"]
        answer = self.client.authed("PATCH", f"/api/v3/vault/{vault_uuid}/{content_version}/items", records)
        answer.json_plain = json.loads(answer.plaintext) if answer.plaintext is not None else None
        return answer
