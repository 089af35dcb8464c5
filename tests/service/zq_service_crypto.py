"""Cryptography of the service side: encodings, SRP server, session keys,
request MACs, verification hashes, throttling-token checks and the masking
of secret keys inside service-account tokens.

Everything here mirrors what a client must compute, seen from the service.
"""

import base64
import datetime
import hashlib
import hmac
import json
import re
import secrets
import struct
import unicodedata

from cryptography.exceptions import InvalidSignature, InvalidTag
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric.ed25519 import (
    Ed25519PrivateKey,
    Ed25519PublicKey,
)
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDF
from cryptography.hazmat.primitives.kdf.pbkdf2 import PBKDF2HMAC
from cryptography.hazmat.primitives import serialization

# Texts shared with the client library (ASCII, used byte for byte).
MAC_KEY_SENTENCE = b"Requests are signed with a key grown from this sentence."
THROTTLE_IMPLICIT_ASSERTION = b"ZQ throttling token"
SECRET_KEY_MASK = (
    b"eCnWJHOY6UF2EkNqdM5QdDG2tXKAU6ucPQ0BKBi1MwijCFmIS3WTKWAdhgDoMn9HUZygx0ccKdWCNks0V7xiXbwk"
    b"j9BClC21WECyIn7IKaezkRlTosCjxmYN7GLUz7raVHPhlV0laZto5L8FYEeqi"
)
SECRET_KEY_MASK_MARKER = "obfus"

TOKEN_PREFIX = "zqs_"
JWE_CONTENT_TYPE = "q4+jwk+json"
SECRET_KEY_ALPHABET = "23456789ABCDEFGHJKLMNPQRSTVWXYZ"

# The 4096-bit MODP group of RFC 3526 (the SRP group of RFC 5054), g = 5.
SRP_N = int(
    "ffffffffffffffffc90fdaa22168c234c4c6628b80dc1cd129024e088a67cc74020bbea63b139b22514a0879"
    "8e3404ddef9519b3cd3a431b302b0a6df25f14374fe1356d6d51c245e485b576625e7ec6f44c42e9a637ed6b"
    "0bff5cb6f406b7edee386bfb5a899fa5ae9f24117c4b1fe649286651ece45b3dc2007cb8a163bf0598da4836"
    "1c55d39a69163fa8fd24cf5f83655d23dca3ad961c62f356208552bb9ed529077096966d670c354e4abc9804"
    "f1746c08ca18217c32905e462e36ce3be39e772c180e86039b2783a2ec07a28fb5c55df06f4c52c9de2bcbf6"
    "955817183995497cea956ae515d2261898fa051015728e5a8aaac42dad33170d04507a33a85521abdf1cba64"
    "ecfb850458dbef0a8aea71575d060c7db3970f85a6e1e4c7abf5ae8cdb0933d71e8c94e04a25619dcee3d226"
    "1ad2ee6bf12ffa06d98a0864d87602733ec86a64521f2b18177b200cbbe117577a615d6c770988c0bad946e2"
    "08e24fa074e5ab3143db5bfce0fd108e4b82d120a92108011a723c12a787e6d788719a10bdba5b2699c32718"
    "6af4e23c1a946834b6150bda2583e9ca2ad44ce8dbbbc2db04de8ef92e8efc141fbecaa6287c59474e6bc05d"
    "99b2964fa090c3a2233ba186515be7ed1f612970cee2d7afb81bdd762170481cd0069127d5b05aa993b4ea98"
    "8d8fddc186ffb7dc90a6c08f4df435c934063199ffffffffffffffff",
    16,
)
SRP_G = 5

# Names the service gives its key derivation and sign-in method.
USER_AUTH_ALG = "PBKDF2-HKDF-SHA256"
USER_AUTH_METHOD = "SRP-4096"

_HEX_RE = re.compile(r"[0-9a-fA-F]+")
_RFC3339_RE = re.compile(r"\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z")


class ProtocolError(Exception):
    """A peer sent something the protocol does not allow."""


# ---------------------------------------------------------------- encodings


def b64url(data: bytes) -> str:
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode("ascii")


def from_b64url(text: str) -> bytes:
    stripped = text.rstrip("=")
    if not re.fullmatch(r"[A-Za-z0-9_-]*", stripped) or len(stripped) % 4 == 1:
        raise ProtocolError("not base64url")
    return base64.urlsafe_b64decode(stripped + "=" * (-len(stripped) % 4))


def b64_standard_unpadded(data: bytes) -> str:
    return base64.b64encode(data).rstrip(b"=").decode("ascii")


def base32_id(num_bytes: int = 16) -> str:
    """A fresh identifier: base32 of random bytes, upper case, no padding."""
    return base64.b32encode(secrets.token_bytes(num_bytes)).rstrip(b"=").decode("ascii")


def new_uuid() -> str:
    """A 26-character lower-case base32 identifier (devices, users, keys)."""
    return base32_id(16).lower()


def srp_hex(value: int) -> str:
    return format(value, "x")


def sha256(data: bytes) -> bytes:
    return hashlib.sha256(data).digest()


# ---------------------------------------------------------------- secret keys


def new_secret_key(version: str = "A3") -> tuple[str, str]:
    """A random secret key in its grouped form, and its account-key id."""
    account_key_id = "".join(secrets.choice(SECRET_KEY_ALPHABET) for _ in range(6))
    secret = "".join(secrets.choice(SECRET_KEY_ALPHABET) for _ in range(26))
    groups = [secret[i : i + 6] if i == 0 else secret[i : i + 5] for i in (0, 6, 11, 16, 21)]
    return "-".join([version, account_key_id] + groups), account_key_id


def normalise_secret_key(text: str) -> str:
    return "".join(c for c in text.upper() if c in SECRET_KEY_ALPHABET)


def mask_secret_key(text: str) -> str:
    """Masks a secret key the way tokens may carry it (hex of XOR, marker)."""
    raw = text.encode("latin-1")
    if len(raw) > len(SECRET_KEY_MASK):
        raise ValueError("secret key text longer than the mask")
    masked = bytes(b ^ SECRET_KEY_MASK[i] for i, b in enumerate(raw))
    return masked.hex() + SECRET_KEY_MASK_MARKER


# ---------------------------------------------------------------- SRP


def derive_srp_x(password: str, email: str, secret_key: str, salt: bytes, iterations: int) -> int:
    """The account's SRP exponent, from password, salt and secret key.

    Only the service and the token issuer compute it; the client library
    receives it ready-made inside the token.
    """
    normalised_password = unicodedata.normalize("NFKD", password.strip()).encode("utf-8")
    stretched_salt = HKDF(
        algorithm=hashes.SHA256(), length=32, salt=email.encode("utf-8"), info=USER_AUTH_ALG.encode()
    ).derive(salt)
    password_part = PBKDF2HMAC(
        algorithm=hashes.SHA256(), length=32, salt=stretched_salt, iterations=iterations
    ).derive(normalised_password)
    key = normalise_secret_key(secret_key)
    key_part = HKDF(
        algorithm=hashes.SHA256(), length=32, salt=key[2:8].encode(), info=key[:2].encode()
    ).derive(key[8:].encode())
    x = int.from_bytes(bytes(a ^ b for a, b in zip(password_part, key_part)), "big")
    if x == 0:  # astronomically unlikely; keeps 0 < x < N
        x = 1
    return x


def srp_verifier(x: int) -> int:
    return pow(SRP_G, x, SRP_N)


def parse_srp_public(text) -> int:
    if not isinstance(text, str) or not _HEX_RE.fullmatch(text):
        raise ProtocolError("SRP public value is not hexadecimal")
    value = int(text, 16)
    if value % SRP_N == 0:
        raise ProtocolError("SRP public value is zero modulo N")
    return value


class SrpServer:
    """The service's half of one SRP exchange.

    The multiplier k is the session id text read as a big-endian integer,
    and u = SHA-256(hex(A) || hex(B)) over the lower-case hex texts.
    """

    def __init__(self, verifier: int, session_id: str):
        self._v = verifier
        self._k = int.from_bytes(session_id.encode("utf-8"), "big")
        while True:
            self._b = secrets.randbits(256) | (1 << 255)
            self.B = (self._k * verifier + pow(SRP_G, self._b, SRP_N)) % SRP_N
            if self.B > 1:
                break

    def session_key(self, A: int) -> bytes:
        u = int.from_bytes(sha256((srp_hex(A) + srp_hex(self.B)).encode("ascii")), "big")
        S = pow(A * pow(self._v, u, SRP_N) % SRP_N, self._b, SRP_N)
        return sha256(srp_hex(S).encode("ascii"))


# ---------------------------------------------------------------- sessions


def request_mac_key(session_key: bytes) -> bytes:
    return hmac.new(session_key, MAC_KEY_SENTENCE, hashlib.sha256).digest()


def request_mac(mac_key: bytes, session_id: str, method: str, host: str, path: str, query: str, request_id: int) -> str:
    message = f"{session_id}|{method}|{host.lower()}{path}?{query}|v1|{request_id}"
    tag = hmac.new(mac_key, message.encode("utf-8"), hashlib.sha256).digest()
    return f"v1|{request_id}|{b64url(tag[:12])}"


def parse_mac_header(value: str) -> tuple[int, str]:
    """Splits "v1|<request id>|<tag>"; the id must be canonical decimal."""
    parts = value.split("|")
    if len(parts) != 3 or parts[0] != "v1" or not re.fullmatch(r"0|[1-9][0-9]*", parts[1]):
        raise ProtocolError("malformed MAC header")
    request_id = int(parts[1])
    if request_id >= 1 << 64:
        raise ProtocolError("request id out of range")
    return request_id, parts[2]


def client_verify_hash(session_id: str, account_key_id: str) -> str:
    h_a = sha256(session_id.encode("utf-8"))
    return b64url(sha256(sha256(account_key_id.encode("utf-8")) + h_a))


def server_verify_hash(session_id: str, client_hash_text: str) -> str:
    h_a = sha256(session_id.encode("utf-8"))
    return b64url(sha256(h_a + sha256(client_hash_text.encode("utf-8"))))


class SessionCipher:
    """AES-256-GCM with the session key, in JWE-B envelopes whose kid is the
    session id."""

    def __init__(self, session_id: str, key: bytes):
        self.session_id = session_id
        self._aead = AESGCM(key)

    def seal(self, plaintext: bytes) -> bytes:
        nonce = secrets.token_bytes(12)
        envelope = {
            "cty": JWE_CONTENT_TYPE,
            "kid": self.session_id,
            "enc": "A256GCM",
            "iv": b64url(nonce),
            "data": b64url(self._aead.encrypt(nonce, plaintext, None)),
        }
        return json.dumps(envelope, separators=(",", ":")).encode("ascii")

    def open(self, body: bytes) -> bytes:
        try:
            envelope = json.loads(body)
        except ValueError as error:
            raise ProtocolError("body is not JSON") from error
        if not isinstance(envelope, dict):
            raise ProtocolError("body is not a JWE-B object")
        if envelope.get("cty") != JWE_CONTENT_TYPE or envelope.get("enc") != "A256GCM":
            raise ProtocolError("JWE-B content type or algorithm")
        if envelope.get("kid") != self.session_id:
            raise ProtocolError("JWE-B key id is not the session id")
        if not isinstance(envelope.get("iv"), str) or not isinstance(envelope.get("data"), str):
            raise ProtocolError("JWE-B without iv or data")
        nonce = from_b64url(envelope["iv"])
        if len(nonce) not in (12, 16):
            raise ProtocolError("JWE-B nonce length")
        try:
            return self._aead.decrypt(nonce, from_b64url(envelope["data"]), None)
        except InvalidTag as error:
            raise ProtocolError("JWE-B does not open with the session key") from error


# ---------------------------------------------------------------- throttling


def throttle_public_key(seed: bytes) -> Ed25519PublicKey:
    return Ed25519PrivateKey.from_private_bytes(seed).public_key()


def throttle_public_key_bytes(seed: bytes) -> bytes:
    return throttle_public_key(seed).public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)


def pre_auth_encode(*pieces: bytes) -> bytes:
    out = struct.pack("<Q", len(pieces) & 0x7FFFFFFFFFFFFFFF)
    for piece in pieces:
        out += struct.pack("<Q", len(piece) & 0x7FFFFFFFFFFFFFFF) + piece
    return out


def _parse_time(value) -> datetime.datetime:
    if not isinstance(value, str) or not _RFC3339_RE.fullmatch(value):
        raise ProtocolError("throttling token time is not RFC 3339 UTC with whole seconds")
    return datetime.datetime.strptime(value, "%Y-%m-%dT%H:%M:%SZ").replace(tzinfo=datetime.timezone.utc)


def verify_throttle_token(token: str, public_keys: dict, now: datetime.datetime, clock_skew_seconds: int = 300) -> str:
    """Checks a v4.public throttling token; gives the signing key's id.

    public_keys maps key ids (the footer's kid) to Ed25519 public keys.
    """
    parts = token.split(".")
    if len(parts) != 4 or parts[0] != "v4" or parts[1] != "public":
        raise ProtocolError("throttling token is not v4.public with a footer")
    payload = from_b64url(parts[2])
    footer = from_b64url(parts[3])
    if len(payload) < 64:
        raise ProtocolError("throttling token too short")
    message, signature = payload[:-64], payload[-64:]
    try:
        footer_record = json.loads(footer)
    except ValueError as error:
        raise ProtocolError("throttling token footer is not JSON") from error
    if not isinstance(footer_record, dict) or set(footer_record) != {"kid"}:
        raise ProtocolError("throttling token footer must hold exactly kid")
    key = public_keys.get(footer_record["kid"])
    if key is None:
        raise ProtocolError("throttling token signed by an unknown key")
    signed = pre_auth_encode(b"v4.public.", message, footer, THROTTLE_IMPLICIT_ASSERTION)
    try:
        key.verify(signature, signed)
    except InvalidSignature as error:
        raise ProtocolError("throttling token signature") from error
    try:
        claims = json.loads(message)
    except ValueError as error:
        raise ProtocolError("throttling token claims are not JSON") from error
    if not isinstance(claims, dict) or set(claims) != {"iat", "exp"}:
        raise ProtocolError("throttling token claims must be iat and exp")
    issued, expires = _parse_time(claims["iat"]), _parse_time(claims["exp"])
    if (expires - issued).total_seconds() != 3600:
        raise ProtocolError("throttling token lifetime is not one hour")
    skew = datetime.timedelta(seconds=clock_skew_seconds)
    if issued > now + skew:
        raise ProtocolError("throttling token issued in the future")
    if expires < now - skew:
        raise ProtocolError("throttling token expired")
    return footer_record["kid"]
