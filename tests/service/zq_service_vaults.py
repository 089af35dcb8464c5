"""Vaults and vault items as the service stores them: vault records with
their encrypted attributes and the account's wrapped vault key, encrypted
items with their versions and states, the item documents (overview and
details) that fixtures write, and the item patches that clients send.

Nothing here locks: the service calls it under its own lock.
"""

import dataclasses
import datetime
import re
import secrets

import zq_service_crypto as crypto
import zq_service_keys as keys
from zq_service_records import strict_json

ACTIVE, TRASHED, DELETED = "N", "Y", "D"
ITEM_STATES = (ACTIVE, TRASHED, DELETED)
DEFAULT_ACL = 0x00F0_FFF2
VAULT_ATTRIBUTES = ("combined-access", "accessor-previews", "accessors")

# Reasons the service gives for refusing one item of a patch.
FAILED_VALIDATION = 100
FAILED_PERMISSION = 101
FAILED_INCORRECT_VERSION = 104

# Keys of one patched item in the order clients write them, and whether the
# key is always written.
PATCH_KEYS = (
    ("uuid", True),
    ("itemVersion", True),
    ("encOverview", True),
    ("encDetails", True),
    ("faveIndex", False),
    ("trashed", True),
    ("templateUuid", True),
    ("createdAt", True),
    ("updatedAt", True),
    ("encryptedBy", True),
    ("fileReferences", False),
)
_RFC3339_UTC = re.compile(r"\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z")


class PatchRefused(Exception):
    """A patch the service does not accept at all (HTTP 400)."""


class StaleContentVersion(PatchRefused):
    """A patch that names another content version than the vault's (409)."""


def now_rfc3339() -> str:
    return datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


# ---------------------------------------------------------------- storage


@dataclasses.dataclass
class Grant:
    """One user's access to a vault: the vault key wrapped for one of the
    user's keysets, and the user's preview."""

    user_uuid: str
    keyset_uuid: str
    enc_vault_key: dict
    preview: dict
    acl: int = DEFAULT_ACL
    access_version: int = 1
    lease_timeout: int = 0
    vault_key_sn: int = 1

    def combined_access(self) -> dict:
        return {
            "accessorType": "user",
            "accessorUuid": self.user_uuid,
            "accessVersion": self.access_version,
            "acl": self.acl,
            "leaseTimeout": self.lease_timeout,
            "vaultKeySN": self.vault_key_sn,
            "encVaultKey": self.enc_vault_key,
        }

    def access_record(self, vault_uuid: str) -> dict:
        return {
            "vaultUuid": vault_uuid,
            "accessorType": "user",
            "accessorUuid": self.user_uuid,
            "acl": self.acl,
            "leaseTimeout": self.lease_timeout,
            "vaultKeySN": self.vault_key_sn,
            "encryptedBy": self.keyset_uuid,
            "encVaultKey": self.enc_vault_key,
        }


@dataclasses.dataclass
class StoredItem:
    """One item as the service keeps it: clear bookkeeping and the two
    encrypted documents exactly as written."""

    uuid: str
    created_at: str
    updated_at: str
    trashed: str
    template_uuid: str
    fave_index: int
    changer_uuid: str
    item_version: int
    enc_overview: dict
    enc_details: dict
    file_references: list | None = None

    def record(self, with_details: bool) -> dict:
        record = {
            "uuid": self.uuid,
            "createdAt": self.created_at,
            "updatedAt": self.updated_at,
            "trashed": self.trashed,
            "templateUuid": self.template_uuid,
            "faveIndex": self.fave_index,
            "changerUuid": self.changer_uuid,
            "itemVersion": self.item_version,
            "encOverview": self.enc_overview,
        }
        if with_details:
            record["encDetails"] = self.enc_details
            if self.file_references is not None:
                record["fileReferences"] = self.file_references
        return record


@dataclasses.dataclass
class Vault:
    uuid: str
    vault_type: str
    key_id: str
    key: bytes
    attributes: dict
    enc_attrs: dict
    created_at: str
    updated_at: str
    attr_version: int = 1
    content_version: int = 1
    accessors_version: int = 1
    grants: dict = dataclasses.field(default_factory=dict)  # user uuid -> Grant
    items: dict = dataclasses.field(default_factory=dict)  # item uuid -> StoredItem

    @property
    def name(self):
        return self.attributes.get("name")

    def active_item_count(self) -> int:
        return sum(1 for item in self.items.values() if item.trashed not in (TRASHED, DELETED))

    def record(self, user_uuid: str, attributes: set) -> dict:
        """The vault's metadata for one user, with the optional parts that
        the request's attrs ask for."""
        record = {
            "uuid": self.uuid,
            "type": self.vault_type,
            "createdAt": self.created_at,
            "updatedAt": self.updated_at,
            "attrVersion": self.attr_version,
            "contentVersion": self.content_version,
            "encAttrs": self.enc_attrs,
            "activeItemCount": self.active_item_count(),
            "accessorsVersion": self.accessors_version,
        }
        if "combined-access" in attributes:
            record["combinedAccess"] = self.grants[user_uuid].combined_access()
        if "accessor-previews" in attributes:
            record["accessorsPreviews"] = {
                "groups": [],
                "users": [grant.preview for grant in self.grants.values()],
                "serviceAccounts": [],
            }
        if "accessors" in attributes:
            record["access"] = [grant.access_record(self.uuid) for grant in self.grants.values()]
        return record

    def seal(self, document) -> dict:
        """Encrypts an item document with the vault key: a JSON value, or
        bytes sealed as they are (JSON text exactly as some client wrote it)."""
        plaintext = document if isinstance(document, bytes) else keys.json_bytes(document)
        return keys.seal(self.key, self.key_id, plaintext)

    def open_text(self, envelope) -> bytes:
        """Decrypts an item document sealed with the vault key, as written."""
        return keys.open_sealed(self.key, self.key_id, envelope)

    def open(self, envelope) -> dict:
        """Decrypts an item document sealed with the vault key; it must be
        a JSON object."""
        plaintext = self.open_text(envelope)
        try:
            document = strict_json(plaintext)
        except ValueError as error:
            raise crypto.ProtocolError("item document is not JSON") from error
        if not isinstance(document, dict):
            raise crypto.ProtocolError("item document is not a JSON object")
        return document


def user_preview(account, acl: int = DEFAULT_ACL) -> dict:
    name = account.email.split("@", 1)[0]
    return {
        "uuid": account.user_uuid,
        "state": "A",
        "type": "S",
        "name": name,
        "initials": name[:2].upper(),
        "email": account.email,
        "avatar": "",
        "acl": acl,
    }


def new_vault(name, description: str = "", vault_type: str = "U", attributes: dict | None = None) -> Vault:
    """A vault with a fresh vault key; `attributes` replaces the clear
    attributes document whole (for tests of odd attributes)."""
    vault_uuid = crypto.new_uuid()
    key_id = crypto.new_uuid()
    key = secrets.token_bytes(32)
    if attributes is None:
        attributes = {"uuid": vault_uuid, "name": name, "desc": description, "type": vault_type}
    now = now_rfc3339()
    return Vault(
        uuid=vault_uuid, vault_type=vault_type, key_id=key_id, key=key, attributes=attributes,
        enc_attrs=keys.seal(key, key_id, keys.json_bytes(attributes)), created_at=now, updated_at=now,
    )


def grant(vault: Vault, account, keyset: keys.KeysetKeys, acl: int = DEFAULT_ACL) -> Grant:
    """Gives an account access: the vault key, as a JWK, wrapped with the
    keyset's RSA key."""
    wrapped = keyset.wrap(keys.json_bytes(keys.symmetric_jwk(vault.key_id, vault.key)))
    access = Grant(account.user_uuid, keyset.uuid, wrapped, user_preview(account, acl), acl)
    vault.grants[account.user_uuid] = access
    return access


# ---------------------------------------------------------------- item documents

LOGIN, PASSWORD = "001", "005"


def section_field(field: dict) -> dict:
    """A stored section field from {"id", "title", "type", "value"}.

    `type` is the stored kind ("string", "concealed", "URL", "phone",
    "cctype", "email", "date", ...); "totp" stores a concealed field whose id
    begins with "TOTP_". Any other key of `field` is copied as it is.
    """
    kind = field.get("type", "string")
    field_id = field["id"]
    if kind == "totp":
        kind = "concealed"
        if not field_id.upper().startswith("TOTP_"):
            field_id = "TOTP_" + field_id
    stored = {"t": field.get("title", field["id"]), "n": field_id, "k": kind}
    if field.get("value") not in (None, ""):
        stored["v"] = field["value"]
    stored.update({k: v for k, v in field.items() if k not in ("id", "title", "type", "value")})
    return stored


def item_documents(
    title: str,
    category: str = LOGIN,
    username: str | None = None,
    password: str | None = None,
    notes: str | None = None,
    urls=(),
    tags=(),
    sections=(),
    overview_extra: dict | None = None,
    details_extra: dict | None = None,
) -> tuple:
    """The overview and details documents of an item.

    `urls` holds texts or {"url", "label", "mode"} dicts; `sections` holds
    {"id", "title", "fields": [section_field dicts]}. For a login the
    username and password become designated login fields, for a password
    item the password is the details' own. The extra dicts are merged last,
    so tests can add keys the client does not know.
    """
    overview = {"title": title}
    websites = [{"url": u} if isinstance(u, str) else u for u in urls]
    if websites:
        overview["URLs"] = [
            {"u": w["url"], "l": w.get("label", ""), "m": w.get("mode", "default")} for w in websites
        ]
    if tags:
        overview["tags"] = list(tags)
    details = {}
    if notes is not None:
        details["notesPlain"] = notes
    if category == PASSWORD and password is not None:
        details["password"] = password
    login_fields = []
    if category != PASSWORD:
        for designation, value, field_type in (("username", username, "T"), ("password", password, "P")):
            if value is not None:
                login_fields.append({"value": value, "id": designation, "name": designation,
                                     "type": field_type, "designation": designation})
    if login_fields:
        details["fields"] = login_fields
    if sections:
        details["sections"] = [
            {"name": s["id"], "title": s.get("title", ""), "fields": [section_field(f) for f in s.get("fields", ())]}
            for s in sections
        ]
    overview.update(overview_extra or {})
    details.update(details_extra or {})
    return overview, details


def new_item(vault: Vault, changer_uuid: str, overview: dict, details: dict, category: str = LOGIN,
             state: str = ACTIVE, favorite: bool = False, file_references: list | None = None) -> StoredItem:
    """Stores a new item (version 1) and moves the vault's content on."""
    if state not in ITEM_STATES:
        raise ValueError(f"unknown item state {state!r}")
    now = now_rfc3339()
    item = StoredItem(
        uuid=crypto.new_uuid(), created_at=now, updated_at=now, trashed=state, template_uuid=category,
        fave_index=1000 if favorite else 0, changer_uuid=changer_uuid, item_version=1,
        enc_overview=vault.seal(overview), enc_details=vault.seal(details), file_references=file_references,
    )
    vault.items[item.uuid] = item
    vault.content_version += 1
    return item


def read_item(vault: Vault, item: StoredItem) -> dict:
    """The item in clear: its record's bookkeeping and both documents, keys
    in the order they were written."""
    record = item.record(with_details=False)
    del record["encOverview"]
    record["overview"] = vault.open(item.enc_overview)
    record["details"] = vault.open(item.enc_details)
    if item.file_references is not None:
        record["fileReferences"] = item.file_references
    return record


# ---------------------------------------------------------------- patches


def _check_patch_record(vault: Vault, record) -> dict:
    """Checks one patched item as the client writes it; raises PatchRefused
    with the first problem found."""
    if not isinstance(record, dict):
        raise PatchRefused("patched item is not an object")
    names = [name for name, _ in PATCH_KEYS]
    unknown = [key for key in record if key not in names]
    if unknown:
        raise PatchRefused(f"unknown key {unknown[0]} in a patched item")
    order = [names.index(key) for key in record]
    if order != sorted(order):
        raise PatchRefused("patched item keys are out of order")
    for name, required in PATCH_KEYS:
        if required and name not in record:
            raise PatchRefused(f"patched item lacks {name}")

    def integer(value):
        return isinstance(value, int) and not isinstance(value, bool)

    if not isinstance(record["uuid"], str) or not record["uuid"]:
        raise PatchRefused("uuid is not a non-empty string")
    if not integer(record["itemVersion"]):
        raise PatchRefused("itemVersion is not an integer")
    if "faveIndex" in record and (not integer(record["faveIndex"]) or record["faveIndex"] == 0):
        raise PatchRefused("faveIndex must be a non-zero integer when written")
    if "trashed" in record and record["trashed"] not in ITEM_STATES:
        raise PatchRefused("trashed is not N, Y or D")
    if not isinstance(record["templateUuid"], str):
        raise PatchRefused("templateUuid is not a string")
    for key in ("createdAt", "updatedAt"):
        if not isinstance(record[key], str) or not _RFC3339_UTC.fullmatch(record[key]):
            raise PatchRefused(f"{key} is not an RFC 3339 UTC time in whole seconds")
    if record["encryptedBy"] != vault.key_id:
        raise PatchRefused("encryptedBy is not the vault key's id")
    if "fileReferences" in record:
        references = record["fileReferences"]
        if not isinstance(references, list) or not references or not all(
            isinstance(r, dict) and list(r) == ["fileId", "signature"] and all(isinstance(v, str) for v in r.values())
            for r in references
        ):
            raise PatchRefused("fileReferences is not a non-empty list of {fileId, signature}")
    for key in ("encOverview", "encDetails"):
        try:
            vault.open(record[key])
        except crypto.ProtocolError as error:
            raise PatchRefused(f"{key}: {error}") from error
    return record


def apply_patch(vault: Vault, account, content_version: int, body) -> dict:
    """Applies a patch of a vault's items and gives the answer.

    The whole body is checked first (PatchRefused: nothing applied). Then
    each item: an unknown uuid with itemVersion 0 is created at version 1,
    a known one with its current version moves to the next; any other
    version is refused with "incorrect item version". The vault's content
    version moves on once when any item was accepted.
    """
    if content_version != vault.content_version:
        raise StaleContentVersion(f"content version {content_version} is not the vault's {vault.content_version}")
    if not isinstance(body, list) or not body:
        raise PatchRefused("patch body is not a non-empty JSON array")
    records = [_check_patch_record(vault, record) for record in body]
    if len({record["uuid"] for record in records}) != len(records):
        raise PatchRefused("an item is patched twice")
    updated, failed = {}, {}
    for record in records:
        stored = vault.items.get(record["uuid"])
        current = 0 if stored is None else stored.item_version
        if record["itemVersion"] != current:
            failed[record["uuid"]] = FAILED_INCORRECT_VERSION
            continue
        vault.items[record["uuid"]] = StoredItem(
            uuid=record["uuid"],
            created_at=record["createdAt"],
            updated_at=record["updatedAt"],
            trashed=record["trashed"],
            template_uuid=record["templateUuid"],
            fave_index=record.get("faveIndex", 0),
            changer_uuid=account.user_uuid,
            item_version=current + 1,
            enc_overview=record["encOverview"],
            enc_details=record["encDetails"],
            file_references=record.get("fileReferences"),
        )
        updated[record["uuid"]] = current + 1
    if updated:
        vault.content_version += 1
        vault.updated_at = now_rfc3339()
    answer = {"contentVersion": vault.content_version, "updatedItems": updated}
    if failed:
        answer["failedItems"] = failed
    return answer
