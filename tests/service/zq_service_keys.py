"""An account's key material as the service stores it: keysets (a symmetric
key, an RSA key pair and optionally a P-256 signing pair), the master unlock
key that opens the first of them, and the JWK and JWE-B forms in which the
service hands these keys out.

The service keeps the clear keys as well, which a real service never has:
the fixtures need them to wrap vault keys for an account and to check what a
client encrypts.
"""

import dataclasses
import json
import secrets

from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import ec, padding, rsa
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

import zq_service_crypto as crypto

MUK_KEY_ID = "mp"
AES_ALGORITHM = "A256GCM"
RSA_ALGORITHMS = {"RSA-OAEP": hashes.SHA1, "RSA-OAEP-256": hashes.SHA256}
RSA_BITS = 2048


def json_bytes(value) -> bytes:
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False).encode("utf-8")


def _component(value: int) -> str:
    """A JWK key component: the unsigned big-endian bytes in base64url."""
    return crypto.b64url(value.to_bytes(max(1, (value.bit_length() + 7) // 8), "big"))


def symmetric_jwk(kid: str, key: bytes) -> dict:
    return {
        "kty": "oct",
        "kid": kid,
        "alg": AES_ALGORITHM,
        "k": crypto.b64url(key),
        "ext": True,
        "key_ops": ["encrypt", "decrypt"],
    }


def seal(key: bytes, kid: str, plaintext: bytes) -> dict:
    """AES-256-GCM with a fresh 12-byte nonce, as a JWE-B object."""
    nonce = secrets.token_bytes(12)
    return {
        "cty": crypto.JWE_CONTENT_TYPE,
        "kid": kid,
        "enc": AES_ALGORITHM,
        "iv": crypto.b64url(nonce),
        "data": crypto.b64url(AESGCM(key).encrypt(nonce, plaintext, None)),
    }


def open_sealed(key: bytes, kid: str, envelope) -> bytes:
    """Opens a JWE-B that a client sealed with `key`; the envelope must be
    exactly what a client writes: cty, kid, enc, iv, data in this order."""
    if not isinstance(envelope, dict) or list(envelope) != ["cty", "kid", "enc", "iv", "data"]:
        raise crypto.ProtocolError("JWE-B keys are not cty, kid, enc, iv, data")
    if envelope["cty"] != crypto.JWE_CONTENT_TYPE or envelope["enc"] != AES_ALGORITHM:
        raise crypto.ProtocolError("JWE-B content type or algorithm")
    if envelope["kid"] != kid:
        raise crypto.ProtocolError("JWE-B key id is not the vault key's")
    if not isinstance(envelope["iv"], str) or not isinstance(envelope["data"], str):
        raise crypto.ProtocolError("JWE-B iv or data is not a string")
    nonce = crypto.from_b64url(envelope["iv"])
    if len(nonce) != 12:
        raise crypto.ProtocolError("JWE-B nonce is not 12 bytes")
    try:
        return AESGCM(key).decrypt(nonce, crypto.from_b64url(envelope["data"]), None)
    except InvalidTag as error:
        raise crypto.ProtocolError("JWE-B does not open with the vault key") from error


def rsa_wrap(public_key: rsa.RSAPublicKey, alg: str, kid: str, plaintext: bytes) -> dict:
    """RSA-OAEP (SHA-1 or SHA-256 by `alg`), as a JWE-B object without iv."""
    digest = RSA_ALGORITHMS[alg]
    oaep = padding.OAEP(mgf=padding.MGF1(algorithm=digest()), algorithm=digest(), label=None)
    return {
        "cty": crypto.JWE_CONTENT_TYPE,
        "kid": kid,
        "enc": alg,
        "data": crypto.b64url(public_key.encrypt(plaintext, oaep)),
    }


@dataclasses.dataclass
class KeysetKeys:
    """One keyset in clear. `encrypted_by` is "mp" for the keyset that the
    master unlock key opens, else the uuid of the keyset that opens it."""

    uuid: str
    encrypted_by: str
    sn: int
    sym_key: bytes
    rsa_key: rsa.RSAPrivateKey
    rsa_alg: str
    signing_key: ec.EllipticCurvePrivateKey | None

    def rsa_private_jwk(self) -> dict:
        numbers = self.rsa_key.private_numbers()
        public = numbers.public_numbers
        return {
            "kty": "RSA",
            "kid": self.uuid,
            "alg": self.rsa_alg,
            "n": _component(public.n),
            "e": _component(public.e),
            "d": _component(numbers.d),
            "p": _component(numbers.p),
            "q": _component(numbers.q),
            "dp": _component(numbers.dmp1),
            "dq": _component(numbers.dmq1),
            "qi": _component(numbers.iqmp),
            "ext": True,
            "key_ops": ["decrypt"],
        }

    def rsa_public_jwk(self) -> dict:
        public = self.rsa_key.public_key().public_numbers()
        return {
            "kty": "RSA",
            "kid": self.uuid,
            "alg": self.rsa_alg,
            "e": _component(public.e),
            "n": _component(public.n),
            "ext": True,
            "key_ops": ["encrypt"],
        }

    def _signing_point(self) -> dict:
        public = self.signing_key.public_key().public_numbers()
        return {"x": crypto.b64url(public.x.to_bytes(32, "big")), "y": crypto.b64url(public.y.to_bytes(32, "big"))}

    def signing_private_jwk(self) -> dict:
        scalar = self.signing_key.private_numbers().private_value.to_bytes(32, "big")
        return {"kty": "EC", "kid": self.uuid, "crv": "P-256", **self._signing_point(),
                "d": crypto.b64url(scalar), "ext": True, "key_ops": ["sign"]}

    def signing_public_jwk(self) -> dict:
        return {"kty": "EC", "kid": self.uuid, "crv": "P-256", **self._signing_point(),
                "ext": True, "key_ops": ["verify"]}

    def wrap(self, plaintext: bytes) -> dict:
        """Encrypts for this keyset's RSA key (vault keys, child keysets)."""
        return rsa_wrap(self.rsa_key.public_key(), self.rsa_alg, self.uuid, plaintext)

    def record(self, muk: bytes, parent: "KeysetKeys | None") -> dict:
        """The keyset as the keysets route lists it: the symmetric key under
        the master unlock key (no parent) or the parent's RSA key, the
        private keys under the symmetric key."""
        sym_jwk = json_bytes(symmetric_jwk(self.uuid, self.sym_key))
        enc_sym_key = seal(muk, MUK_KEY_ID, sym_jwk) if parent is None else parent.wrap(sym_jwk)
        record = {
            "uuid": self.uuid,
            "encryptedBy": self.encrypted_by,
            "sn": self.sn,
            "encPriKey": seal(self.sym_key, self.uuid, json_bytes(self.rsa_private_jwk())),
            "encSymKey": enc_sym_key,
            "pubKey": self.rsa_public_jwk(),
        }
        if self.signing_key is not None:
            record["encSPriKey"] = seal(self.sym_key, self.uuid, json_bytes(self.signing_private_jwk()))
            record["spubKey"] = self.signing_public_jwk()
        return record


def make_keysets(count: int = 1, rsa_algs=("RSA-OAEP", "RSA-OAEP-256"), signing: bool = True) -> list:
    """`count` keysets in a chain: the first opened by the master unlock
    key, each next one by the one before it. Keyset i uses the RSA-OAEP
    variant rsa_algs[i % len(rsa_algs)]."""
    keysets = []
    for index in range(count):
        alg = rsa_algs[index % len(rsa_algs)]
        if alg not in RSA_ALGORITHMS:
            raise ValueError(f"unknown RSA algorithm {alg!r}")
        keysets.append(
            KeysetKeys(
                uuid=crypto.new_uuid(),
                encrypted_by=MUK_KEY_ID if index == 0 else keysets[-1].uuid,
                sn=index + 1,
                sym_key=secrets.token_bytes(32),
                rsa_key=rsa.generate_private_key(public_exponent=65537, key_size=RSA_BITS),
                rsa_alg=alg,
                signing_key=ec.generate_private_key(ec.SECP256R1()) if signing else None,
            )
        )
    return keysets


def keyset_records(keysets: list, muk: bytes) -> list:
    by_uuid = {keyset.uuid: keyset for keyset in keysets}
    return [keyset.record(muk, by_uuid.get(keyset.encrypted_by)) for keyset in keysets]
