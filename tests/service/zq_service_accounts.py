"""Accounts the test service knows, and the service-account tokens that
sign in as them."""

import dataclasses
import json
import secrets

import zq_service_crypto as crypto

DEVICE_REGISTERED = "registered"
DEVICE_UNREGISTERED = "unregistered"  # unknown to the service
DEVICE_DELETED = "deleted"
DEVICE_STATES = (DEVICE_REGISTERED, DEVICE_UNREGISTERED, DEVICE_DELETED)

DEFAULT_ITERATIONS = 100_000


@dataclasses.dataclass
class ThrottleSecret:
    seed: bytes
    uuid: str

    @classmethod
    def generate(cls) -> "ThrottleSecret":
        return cls(seed=secrets.token_bytes(32), uuid=crypto.new_uuid())

    def token_record(self) -> dict:
        return {"seed": self.seed.hex(), "uuid": self.uuid}


@dataclasses.dataclass
class Account:
    """One service account as the service stores it, plus the few secrets a
    token issuer holds (password, secret key, x, MUK) so that tests can mint
    tokens.

    `devices` maps device ids to one of DEVICE_STATES; a device id that is
    not there is not registered. `keysets` and `extra` are the account's data
    for routes that later features serve.
    """

    email: str
    password: str
    secret_key: str
    account_key_id: str
    user_uuid: str
    salt: bytes
    iterations: int
    srp_x: int
    verifier: int
    muk: bytes
    default_device: str
    devices: dict = dataclasses.field(default_factory=dict)
    throttle: ThrottleSecret | None = None
    keysets: list = dataclasses.field(default_factory=list)
    extra: dict = dataclasses.field(default_factory=dict)

    @property
    def secret_key_format(self) -> str:
        return crypto.normalise_secret_key(self.secret_key)[:2]

    def user_auth(self) -> dict:
        return {
            "alg": crypto.USER_AUTH_ALG,
            "iterations": self.iterations,
            "method": crypto.USER_AUTH_METHOD,
            "salt": crypto.b64url(self.salt),
        }

    def muk_jwk(self) -> dict:
        return {
            "kty": "oct",
            "kid": "mp",
            "alg": "A256GCM",
            "k": crypto.b64url(self.muk),
            "ext": True,
            "key_ops": ["encrypt", "decrypt"],
        }

    def muk_cli_form(self) -> dict:
        return {
            "k": crypto.b64url(self.muk),
            "derivation": {"alg": "A256GCM", "method": self.user_auth()["alg"]},
        }

    def add_device(self, state: str = DEVICE_REGISTERED, device_uuid: str | None = None) -> str:
        device_uuid = device_uuid if device_uuid is not None else crypto.new_uuid()
        self.set_device_state(device_uuid, state)
        return device_uuid

    def set_device_state(self, device_uuid: str, state: str) -> None:
        if state not in DEVICE_STATES:
            raise ValueError(f"unknown device state {state!r}")
        if state == DEVICE_UNREGISTERED:
            self.devices.pop(device_uuid, None)
        else:
            self.devices[device_uuid] = state

    def device_state(self, device_uuid: str) -> str:
        return self.devices.get(device_uuid, DEVICE_UNREGISTERED)

    def credentials(
        self,
        sign_in_address: str,
        device_uuid: str | None = None,
        muk_form: str = "jwk",
        mask_secret_key: bool = False,
        include_throttle: bool = True,
    ) -> dict:
        """The credentials record that a token carries, keys in their order."""
        if muk_form not in ("jwk", "cli"):
            raise ValueError("muk_form is 'jwk' or 'cli'")
        secret_key = crypto.mask_secret_key(self.secret_key) if mask_secret_key else self.secret_key
        record = {
            "signInAddress": sign_in_address,
            "email": self.email,
            "secretKey": secret_key,
            "srpX": crypto.srp_hex(self.srp_x),
            "muk": self.muk_jwk() if muk_form == "jwk" else self.muk_cli_form(),
            "userAuth": self.user_auth(),
            "deviceUuid": device_uuid if device_uuid is not None else self.default_device,
        }
        if include_throttle and self.throttle is not None:
            record["throttleSecret"] = self.throttle.token_record()
        return record

    def token(self, sign_in_address: str, **options) -> str:
        """A service-account token: the prefix, then unpadded standard base64
        of the compact credentials JSON. Options as for `credentials`."""
        return encode_token(self.credentials(sign_in_address, **options))


def encode_token(credentials) -> str:
    """Encodes any credentials value (object, array, edited record)."""
    text = json.dumps(credentials, separators=(",", ":"), ensure_ascii=False)
    return crypto.TOKEN_PREFIX + crypto.b64_standard_unpadded(text.encode("utf-8"))


def new_account(
    email: str | None = None,
    password: str | None = None,
    device_state: str = DEVICE_REGISTERED,
    throttle: bool = False,
    iterations: int = DEFAULT_ITERATIONS,
    secret_key_version: str = "A3",
) -> Account:
    """A fresh account with one device in the given state."""
    email = (email or f"sa-{secrets.token_hex(4)}@example.com").strip().lower()
    password = password or secrets.token_urlsafe(18)
    secret_key, account_key_id = crypto.new_secret_key(secret_key_version)
    salt = secrets.token_bytes(16)
    x = crypto.derive_srp_x(password, email, secret_key, salt, iterations)
    account = Account(
        email=email,
        password=password,
        secret_key=secret_key,
        account_key_id=account_key_id,
        user_uuid=crypto.new_uuid(),
        salt=salt,
        iterations=iterations,
        srp_x=x,
        verifier=crypto.srp_verifier(x),
        muk=secrets.token_bytes(32),
        default_device=crypto.new_uuid(),
        throttle=ThrottleSecret.generate() if throttle else None,
    )
    account.set_device_state(account.default_device, device_state)
    return account
