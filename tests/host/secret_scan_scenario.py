"""Drives the library through sign-in, every invocation (on items with every
kind of secret: passwords, notes, one-time passwords, a passkey, document
and icon keys, a file field, an SSH key), release and the error paths that
once left secrets behind, in a process whose allocator
hook (secret_scan_hook.cc, preloaded) reports every freed block that still
holds a marker. secret_scan_test.py runs it and judges the reports.

Markers are registered as soon as they exist: the token's secrets before
the first call, the session id and session key from inside the test
service the moment it makes them (before the library can hold them), item
values before the items are stored.

Writes "ZQ-SECRET-SCAN step <name>" to stderr before each step, and one
JSON summary line to stdout at the end.

Usage: secret_scan_scenario.py   (environment: ZQ_LIBRARY, ZQ_SECRET_SCAN_HOOK)
"""

import ctypes
import gc
import json
import os
import secrets
import sys

import host_requests
import zq_host
from zq_host import CallFailed

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "service"))
import zq_service_crypto as crypto  # noqa: E402
from zq_test_service import TestService  # noqa: E402

# Marker names are "<kind>:<what>"; the test judges hits by kind.
TOKEN, SESSION_KEY, SRP, ITEM_SECRET, SESSION_ID, CANARY = (
    "token", "session-key", "srp", "item-secret", "session-id", "canary")


class Scan:
    """The preloaded hook's interface."""

    def __init__(self, path):
        self.hook = ctypes.CDLL(path)
        self.hook.zq_secret_scan_add_marker.argtypes = [
            ctypes.c_char_p, ctypes.c_char_p, ctypes.c_size_t]
        self.hook.zq_secret_scan_add_marker.restype = ctypes.c_int
        self.hook.zq_secret_scan_scanned_blocks.restype = ctypes.c_ulong
        self.hook.zq_secret_scan_hit_count.restype = ctypes.c_ulong
        self.names = []

    def mark(self, kind, what, value):
        data = value.encode() if isinstance(value, str) else bytes(value)
        name = f"{kind}:{what}"
        if not self.hook.zq_secret_scan_add_marker(name.encode(), data, len(data)):
            raise RuntimeError(f"marker {name} not accepted")
        self.names.append(name)

    def summary(self):
        return {"markers": self.names,
                "scanned_blocks": self.hook.zq_secret_scan_scanned_blocks(),
                "hits": self.hook.zq_secret_scan_hit_count()}


def step(name):
    sys.stderr.write(f"ZQ-SECRET-SCAN step {name}\n")
    sys.stderr.flush()


def outcome(call, *arguments, **keywords):
    try:
        return zq_host.STATUS_SUCCESS, call(*arguments, **keywords)
    except CallFailed as failure:
        return failure.code, failure.message


def expect_failure(call, *arguments):
    code, message = outcome(call, *arguments)
    if code == zq_host.STATUS_SUCCESS:
        raise AssertionError(f"expected a failure, got {message!r}")
    return message


# Every session id the test service made, in order.
SESSION_IDS = []


def mark_service_secrets(scan):
    """Registers every session id and session key (with what is derived
    from it) inside the test service, when the service makes them."""
    make_session_key = crypto.SrpServer.session_key

    def session_key(server, client_public):
        key = make_session_key(server, client_public)
        scan.mark(SESSION_KEY, "key", key)
        scan.mark(SESSION_KEY, "request-mac-key", crypto.request_mac_key(key))
        u = int.from_bytes(crypto.sha256(
            (crypto.srp_hex(client_public) + crypto.srp_hex(server.B)).encode()), "big")
        premaster = pow(client_public * pow(server._v, u, crypto.SRP_N) % crypto.SRP_N,
                        server._b, crypto.SRP_N)
        scan.mark(SRP, "premaster-hex", crypto.srp_hex(premaster)[:64])
        return key

    crypto.SrpServer.session_key = session_key

    start_auth = TestService._route_auth_start

    def route_auth_start(service, ctx):
        reply = start_auth(service, ctx)
        scan.mark(SESSION_ID, "id", reply.json["sessionID"])
        SESSION_IDS.append(reply.json["sessionID"])
        return reply

    TestService._route_auth_start = route_auth_start


def mark_token(scan, account, token):
    normalised = crypto.normalise_secret_key(account.secret_key)
    scan.mark(TOKEN, "text", token)
    scan.mark(TOKEN, "text-tail", token[-48:])
    scan.mark(TOKEN, "secret-key", account.secret_key)
    scan.mark(TOKEN, "secret-key-secret-part", normalised[8:])
    scan.mark(TOKEN, "muk", account.muk)
    scan.mark(TOKEN, "muk-base64url", crypto.b64url(account.muk))
    scan.mark(TOKEN, "srp-x-hex", crypto.srp_hex(account.srp_x)[:64])
    if account.throttle is not None:
        scan.mark(TOKEN, "throttle-seed-hex", account.throttle.seed.hex())


def config_with_escaped_token(token, **changes):
    """A configuration whose token begins with a JSON escape, so that the
    reader must unescape it into a buffer of its own."""
    values = host_requests.client_config("@TOKEN@", **changes)
    escaped = "\\u00" + format(ord(token[0]), "02x") + token[1:]
    return json.dumps(values).replace('"@TOKEN@"', '"' + escaped + '"')


def secret_value(scan, what, extra=""):
    value = f"zqmark-{what}-{secrets.token_hex(12)}{extra}"
    scan.mark(ITEM_SECRET, what, value)
    return value


def secret_key_bytes(scan, what, length=32):
    """Random key bytes, marked both raw and in the base64url text items
    store them in."""
    key = secrets.token_bytes(length)
    scan.mark(ITEM_SECRET, what + "-bytes", key)
    text = crypto.b64url(key)
    scan.mark(ITEM_SECRET, what + "-text", text)
    return text


def document_attributes(scan, what):
    """A file's attributes with its encryption and signing keys."""
    return {
        "fileName": "scan.pdf",
        "documentId": crypto.new_uuid(),
        "unencryptedSize": 48213,
        "encryptedSize": 48269,
        "integrityHash": crypto.b64url(secrets.token_bytes(32)),
        "nonce": crypto.b64url(secrets.token_bytes(12)),
        "encryptionKey": {"kty": "oct", "kid": crypto.new_uuid(), "alg": "A256GCM",
                          "k": secret_key_bytes(scan, what + "-encryption-key"), "ext": True,
                          "key_ops": ["decrypt", "encrypt"]},
        "signingKey": {"kty": "oct", "kid": crypto.new_uuid(), "alg": "HS256",
                       "k": secret_key_bytes(scan, what + "-signing-key")},
    }


def totp_seed(scan, what):
    seed = "".join(secrets.choice("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567") for _ in range(32))
    scan.mark(ITEM_SECRET, what, seed)
    return seed


def plant_item_kinds(scan, service, account, vault):
    """Items the public item cannot create, stored as other clients write
    them: a login with a passkey, a document with its file keys and an
    icon key, and an SSH key item with a file field."""
    passkey = service.create_item(
        account, vault, "Passkey login", username="robot",
        password=secret_value(scan, "passkey-login-password"),
        overview_extra={"url": "https://passkeys.example", "passkeyId": crypto.new_uuid()},
        details_extra={"passkey": {
            "type": "webauthn", "createdAt": 1700000000,
            "privateKey": secret_key_bytes(scan, "passkey-private-key"),
            "userHandle": crypto.b64url(secrets.token_bytes(16)),
            "prf": {"alg": "HMAC-SHA256",
                    "credWithUv": secret_key_bytes(scan, "passkey-cred-with-uv")}}})
    document = service.create_item(
        account, vault, "Document", category="006",
        overview_extra={"icons": {"detail": {
            "fileId": crypto.new_uuid(), "nonce": crypto.b64url(secrets.token_bytes(16)),
            "encryptionKey": {"kty": "oct", "kid": crypto.new_uuid(), "alg": "A256GCM",
                              "k": secret_key_bytes(scan, "icon-key"), "ext": True,
                              "key_ops": ["decrypt", "encrypt"]}}}},
        sections=[{"id": "s", "title": "S", "fields": [
            {"id": "pin", "title": "PIN", "type": "concealed",
             "value": secret_value(scan, "document-concealed")}]}],
        details_extra={"documentAttributes": document_attributes(scan, "document")})
    ssh_text = ("-----BEGIN OPENSSH PRIVATE KEY-----\n"
                + secret_value(scan, "ssh-private-key") + "\n-----END OPENSSH PRIVATE KEY-----\n")
    ssh = service.create_item(
        account, vault, "SSH key", category="114",
        sections=[{"id": "", "title": "", "fields": [
            {"id": "private_key", "title": "private key", "type": "sshKey", "value": ssh_text,
             "a": {"sshKeyAttributes": {
                 "privateKey": secret_value(scan, "ssh-attribute-private-key"),
                 "publicKey": "ssh-ed25519 AAAAC3Nza deploy", "fingerprint": "SHA256:abc",
                 "keyType": {"t": "ed25519"}}}},
            {"id": "attachment", "title": "attachment", "type": "file",
             "value": document_attributes(scan, "file-field")},
            {"id": "otp", "title": "one-time password", "type": "totp",
             "value": f"otpauth://totp/ssh?secret={totp_seed(scan, 'ssh-totp-seed')}"}]}])
    return {"passkey": passkey, "document": document, "ssh-key": ssh}


def scan_item_kinds(scan, service, account, vault, invoke):
    """Every kind of item secret through listing, get, put and delete:
    planted items (a put re-encrypts what the public item does not show, a
    delete the whole item) and one-time passwords created through the
    library."""
    planted = plant_item_kinds(scan, service, account, vault)
    invoke("ItemsListAll", vault_id=vault.uuid)
    for what, item in planted.items():
        shown = json.loads(invoke("ItemsGet", what, vault_id=vault.uuid, item_id=item.uuid))
        # Items with a passkey, a file or a field the public item cannot
        # show are refused before anything is sent (the refusal is scanned
        # too); a deletion writes them back whole.
        shown["title"] += " (changed)"
        outcome(invoke, "ItemsPut", what, item=shown)
        invoke("ItemsDelete", what, vault_id=vault.uuid, item_id=item.uuid)

    created = json.loads(invoke("ItemsCreate", params={
        "category": "Login", "vaultId": vault.uuid, "title": "One-time passwords",
        "fields": [
            {"id": "otp", "title": "otp", "fieldType": "Totp", "sectionId": "s",
             "value": f"otpauth://totp/scan?secret={totp_seed(scan, 'created-totp-url-seed')}",
             "details": None},
            {"id": "bare", "title": "bare", "fieldType": "Totp", "sectionId": "s",
             "value": totp_seed(scan, "created-totp-bare-seed"), "details": None}],
        "sections": [{"id": "s", "title": "S"}]}))
    invoke("SecretsResolve",
           secret_reference=f"zq://{vault.uuid}/{created['id']}/s/otp?attribute=totp")
    created["fields"][1]["value"] = totp_seed(scan, "updated-totp-seed")
    invoke("ItemsPut", item=created)
    invoke("ItemsGet", vault_id=vault.uuid, item_id=created["id"])
    invoke("ItemsDelete", vault_id=vault.uuid, item_id=created["id"])


def scan_item_texts(scan, service, account, vault, invoke):
    """Titles, tags, websites and overview values the listing does not
    show are decrypted item text too: through listing, get, a reference by
    title, put, create and delete."""
    title = secret_value(scan, "title")
    tag = secret_value(scan, "tag")
    url = "https://" + secret_value(scan, "url-host") + ".example/login"
    planted = service.create_item(
        account, vault, title, username="robot", password=secret_value(scan, "texts-password"),
        urls=[{"url": url, "label": secret_value(scan, "website-label"), "mode": "host"}],
        tags=[tag, secret_value(scan, "second-tag")],
        overview_extra={"ainfo": secret_value(scan, "overview-ainfo"),
                        "locations": [{"k": "latlong", "n": secret_value(scan, "location-name")}]})
    invoke("ItemsListAll", "texts", vault_id=vault.uuid)
    # A lookup by title reads (and compares ignoring case) every title of
    # the vault, the marked one too; the reference itself, host text,
    # names another item.
    invoke("SecretsResolve", "by title", secret_reference="zq://Scanned/Scanned login/PIN")
    shown = json.loads(invoke("ItemsGet", "texts", vault_id=vault.uuid, item_id=planted.uuid))
    shown["title"] = secret_value(scan, "edited-title")
    shown["tags"].append(secret_value(scan, "added-tag"))
    shown["websites"].append({"url": "https://" + secret_value(scan, "added-url-host") + ".example",
                              "label": "", "autofillBehavior": "Never"})
    invoke("ItemsPut", "texts", item=shown)
    # A refusal that names a field's title (an unsupported field type),
    # with other problems of the edit and a stale version.
    refused = dict(shown, tags=shown["tags"] + ["th\u00e9"], fields=shown["fields"] + [{
        "id": "odd", "title": secret_value(scan, "refused-field-title"), "sectionId": None,
        "fieldType": "Unsupported", "value": "", "details": None}])
    code, message = outcome(invoke, "ItemsPut", "refused texts", item=refused)
    if code == zq_host.STATUS_SUCCESS or "refused-field-title" not in message:
        raise AssertionError(f"the refusal does not name the field: {message!r}")
    invoke("ItemsDelete", "texts", vault_id=vault.uuid, item_id=planted.uuid)

    created = json.loads(invoke("ItemsCreate", "texts", params={
        "category": "Login", "vaultId": vault.uuid, "title": secret_value(scan, "created-title"),
        "tags": [secret_value(scan, "created-tag")],
        "websites": [{"url": "https://" + secret_value(scan, "created-url-host") + ".example",
                      "label": secret_value(scan, "created-label"),
                      "autofillBehavior": "AnywhereOnWebsite"}],
        "sections": [{"id": "s", "title": secret_value(scan, "created-section-title")}],
        "fields": [{"id": "f", "title": secret_value(scan, "created-field-title"),
                    "fieldType": "Text", "value": "v", "sectionId": "s", "details": None}]}))
    invoke("ItemsDelete", "texts", vault_id=vault.uuid, item_id=created["id"])


def scan_ids(scan, service, account, vault, invoke):
    """Field and section ids are decrypted item text, and a host chooses
    its own: a stored item's ids through listing, get, a reference that
    looks at every id, put and delete; a created item's ids through
    create, get and delete."""
    section_id = secret_value(scan, "section-id")
    field_id = secret_value(scan, "field-id")
    planted = service.create_item(
        account, vault, "Ids", username="robot", password="pw",
        sections=[{"id": section_id, "title": "Ids section", "fields": [
            {"id": field_id, "title": "Ids field", "type": "string", "value": "v"},
            {"id": "TOTP_" + field_id, "title": "Ids code", "type": "totp",
             "value": "JBSWY3DPEHPK3PXP"}]}])
    invoke("ItemsListAll", "ids", vault_id=vault.uuid)
    shown = json.loads(invoke("ItemsGet", "ids", vault_id=vault.uuid, item_id=planted.uuid))
    invoke("SecretsResolve", "ids", secret_reference="zq://Scanned/Ids/Ids section/Ids field")
    shown["title"] += " (changed)"
    invoke("ItemsPut", "ids", item=shown)
    invoke("ItemsDelete", "ids", vault_id=vault.uuid, item_id=planted.uuid)

    created_section = secret_value(scan, "created-section-id")
    created_field = secret_value(scan, "created-field-id")
    created = json.loads(invoke("ItemsCreate", "ids", params={
        "category": "Login", "vaultId": vault.uuid, "title": "Created ids",
        "sections": [{"id": created_section, "title": "S"}],
        "fields": [{"id": created_field, "title": "F", "fieldType": "Totp",
                    "value": "JBSWY3DPEHPK3PXP", "sectionId": created_section,
                    "details": None}]}))
    invoke("ItemsGet", "ids", vault_id=vault.uuid, item_id=created["id"])
    invoke("ItemsDelete", "ids", vault_id=vault.uuid, item_id=created["id"])


# Every text the stored item model holds beside the values and titles
# above, each planted with a marker in items that other clients store, and
# the invocations that decode it: ItemsGet and the listing read every
# item, SecretsResolve reads a field's value, a refused ItemsPut checks what
# the item holds that the public item cannot show, one that empties the
# websites reads the overview's passkey. (item, what, where it stands.)
MODEL_TEXTS = [
    ("fields", "details-file-name", "details.documentAttributes.fileName"),
    ("fields", "file-field-name", "file field: v.fileName"),
    ("fields", "address-street", "address field: v.street"),
    ("fields", "address-city", "address field: v.city"),
    ("fields", "address-country", "address field: v.country"),
    ("fields", "address-zip", "address field: v.zip"),
    ("fields", "address-state", "address field: v.state"),
    ("fields", "email-alias-id", "e-mail field: a.provider.data.aliasId"),
    ("fields", "email-account-id", "e-mail field: a.provider.data.accountId"),
    ("fields", "ssh-public-key", "SSH key field: a.sshKeyAttributes.publicKey"),
    ("fields", "ssh-fingerprint", "SSH key field: a.sshKeyAttributes.fingerprint"),
    ("fields", "sso-provider", "single sign-on field: v.provider (a text of no known provider)"),
    ("fields", "managed-email", "managed application field: v.email"),
    ("fields", "managed-login-url", "managed application field: v.loginInitiationUrl"),
    # No invocation decodes these three today; planted so that one that
    # starts to is scanned.
    ("fields", "clipboard-filter", "string field: a.clipboardFilter"),
    ("fields", "placeholder", "string field: a.placeholder"),
    ("fields", "shortcut", "overview.shortcut.value"),
    ("form", "html-name", "details.htmlForm.htmlName"),
    ("form", "html-method", "details.htmlForm.htmlMethod"),
    ("form", "html-id", "details.htmlForm.htmlID"),
    ("form", "html-action", "details.htmlForm.htmlAction"),
    ("trevass", "trevass-identifier", "details.passkey.trevassIdentifier"),
    ("prf", "prf-algorithm", "details.passkey.prf.alg (a text other than HMAC-SHA256)"),
    ("relying-party", "passkey-rp-id", "overview.passkey.rpId"),
    ("legacy-relying-party", "legacy-passkey-host", "overview.url, the legacy passkey's host"),
]


def model_text_items(scan):
    """The items of MODEL_TEXTS, each as (category, overview, details)."""
    texts = {what: secret_value(scan, what) for _, what, _ in MODEL_TEXTS}
    attributes = document_attributes(scan, "model-text-file")
    key = crypto.b64url(secrets.token_bytes(32))
    handle = crypto.b64url(secrets.token_bytes(16))
    login = [{"value": "robot", "designation": "username"},
             {"value": "pw", "designation": "password"}]
    website = [{"u": "https://site.example", "l": "", "m": "default"}]
    return {
        "fields": ("004", {"title": "Model texts", "shortcut": {"value": texts["shortcut"]}}, {
            "documentAttributes": dict(attributes, fileName=texts["details-file-name"]),
            "sections": [{"name": "s", "title": "S", "fields": [
                {"t": "file", "n": "file", "k": "file",
                 "v": dict(attributes, fileName=texts["file-field-name"])},
                {"t": "address", "n": "address", "k": "address", "v": {
                    part: texts["address-" + part]
                    for part in ("street", "city", "country", "zip", "state")}},
                {"t": "email", "n": "email", "k": "email", "v": "someone@example.com",
                 "a": {"provider": {"type": "fastmail", "data": {
                     "aliasId": texts["email-alias-id"],
                     "accountId": texts["email-account-id"]}}}},
                {"t": "ssh", "n": "ssh", "k": "sshKey", "v": "key",
                 "a": {"sshKeyAttributes": {
                     "privateKey": "key", "publicKey": texts["ssh-public-key"],
                     "fingerprint": texts["ssh-fingerprint"], "keyType": {"t": "ed25519"}}}},
                {"t": "sso", "n": "sso", "k": "ssoLogin", "v": {"provider": texts["sso-provider"]}},
                {"t": "managed", "n": "managed", "k": "managedApplication", "v": {
                    "applicationUuid": "app", "email": texts["managed-email"],
                    "loginInitiationUrl": texts["managed-login-url"]}},
                {"t": "string", "n": "string", "k": "string", "v": "text", "a": {
                    "clipboardFilter": texts["clipboard-filter"],
                    "placeholder": texts["placeholder"]}}]}]}),
        "form": ("001", {"title": "Form"}, {"fields": login, "htmlForm": {
            "htmlName": texts["html-name"], "htmlMethod": texts["html-method"],
            "htmlID": texts["html-id"], "htmlAction": texts["html-action"]}}),
        "trevass": ("001", {"title": "Trevass"}, {"fields": login, "passkey": {
            "type": "trevass", "createdAt": 1700000000, "privateKey": key, "userHandle": handle,
            "trevassIdentifier": texts["trevass-identifier"]}}),
        "prf": ("001", {"title": "Prf"}, {"fields": login, "passkey": {
            "type": "webauthn", "createdAt": 1700000000, "privateKey": key, "userHandle": handle,
            "prf": {"alg": texts["prf-algorithm"], "credWithUv": key}}}),
        "relying-party": ("001", {"title": "Relying party", "URLs": website, "passkey": {
            "credentialId": handle, "rpId": texts["passkey-rp-id"]}}, {"fields": login}),
        "legacy-relying-party": ("001", {
            "title": "Legacy relying party", "URLs": website, "passkeyId": handle,
            "url": "https://" + texts["legacy-passkey-host"] + ".example/in"}, {"fields": login}),
    }


def scan_model_texts(scan, service, account, vault, invoke):
    """The texts of MODEL_TEXTS through listing, get, a reference to every
    field, put (refused, or accepted with a new title) and delete."""
    items = {name: service.create_item(account, vault, overview["title"], category=category,
                                       overview=overview, details=details)
             for name, (category, overview, details) in model_text_items(scan).items()}
    invoke("ItemsListAll", "model texts", vault_id=vault.uuid)
    for name, item in items.items():
        shown = json.loads(invoke("ItemsGet", name, vault_id=vault.uuid, item_id=item.uuid))
        if name == "fields":
            for field in ("file", "address", "email", "ssh", "sso", "managed", "string"):
                outcome(invoke, "SecretsResolve", field,
                        secret_reference=f"zq://{vault.uuid}/{item.uuid}/s/{field}")
        shown["title"] += " (changed)"
        # Emptying the websites looks at the passkey.
        shown["websites"].clear()
        outcome(invoke, "ItemsPut", name, item=shown)
        invoke("ItemsDelete", name, vault_id=vault.uuid, item_id=item.uuid)


def scan_texts_sent_as_strings(scan, library, token, client_id, vault):
    """A host that encodes its text twice hands over one JSON string: the
    reader refuses it and its message quotes the string ("invalid type:
    string \"...\", expected ..."), here with the token or a password in
    it, all the way to the host. The same where one part of an invocation
    is sent as a string (refused as a whole, the quote never shown), or
    where a name the reader does not know is a secret ("unknown variant
    `...`")."""
    config = host_requests.client_config(token)
    for about, text in (
            ("object", json.dumps(json.dumps(config))),
            ("escaped token", json.dumps(config_with_escaped_token(token))),
            ("array", json.dumps(json.dumps(list(config.values()))))):
        step(f"error:configuration-sent-as-a-string ({about})")
        message = expect_failure(library.init_client, text)
        if not message.startswith("invalid type: string") or token[1:] not in message:
            raise AssertionError(f"the refusal does not quote the configuration: {message!r}")

    password = secret_value(scan, "sent-as-a-string-password")
    field = {"id": "password", "title": "password", "fieldType": "Concealed",
             "value": password, "sectionId": None, "details": None}
    params = {"category": "Login", "vaultId": vault.uuid, "title": "Sent as a string",
              "fields": [field]}

    def create(**changes):
        return host_requests.invocation(client_id, "ItemsCreate", params=dict(params, **changes))

    whole = create()
    for about, text in (
            ("whole", json.dumps(whole)),
            ("invocation", json.dumps({"invocation": json.dumps(json.loads(whole)["invocation"])})),
            ("params", host_requests.invocation(client_id, "ItemsCreate",
                                                params=json.dumps(params))),
            ("fields", create(fields=json.dumps([field]))),
            ("field", create(fields=[json.dumps(field)])),
            # A field's details tagged with the password: an unknown variant.
            ("details tag", create(fields=[dict(field, details={"type": password,
                                                                 "content": {}})]))):
        step(f"error:invocation-sent-as-a-string ({about})")
        message = expect_failure(library.invoke, text)
        if (password in message) != (about == "whole"):
            raise AssertionError(f"the refusal of {about} is not the one expected: {message!r}")


def main():
    scan = Scan(os.environ["ZQ_SECRET_SCAN_HOOK"])
    mark_service_secrets(scan)
    service = TestService(http=False).start()
    os.environ["SSL_CERT_FILE"] = service.ca_file
    library = zq_host.ZqLibrary(os.environ["ZQ_LIBRARY"])
    # Python's own collector must not free the test's garbage on a thread
    # that happens to be inside the library.
    gc.disable()
    try:
        run(scan, service, library)
    finally:
        service.stop()
    summary = scan.summary()
    # What the process frees from here on (its own shutdown) is not counted.
    step("finished")
    print(json.dumps(summary))


def run(scan, service, library):
    account = service.create_account(iterations=1000, throttle=True)
    token = service.token(account, "https")
    masked_token = service.token(account, "https", muk_form="cli", mask_secret_key=True)
    mark_token(scan, account, token)

    vault = service.create_vault(account, "Scanned")
    totp_seed = "".join(secrets.choice("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567") for _ in range(32))
    scan.mark(ITEM_SECRET, "totp-seed", totp_seed)
    # The password holds a quote, so the item's JSON escapes it.
    login = service.create_item(
        account, vault, "Scanned login", username="robot",
        password=secret_value(scan, "password", '"q'),
        notes=secret_value(scan, "notes"),
        sections=[{"id": "extra", "title": "Extra", "fields": [
            {"id": "pin", "title": "PIN", "type": "concealed",
             "value": secret_value(scan, "concealed")},
            {"id": "otp", "title": "one-time password", "type": "totp",
             "value": f"otpauth://totp/scan?secret={totp_seed}&issuer=scan"}]}])
    # Longer than the first reservation of a result text.
    long_item = service.create_item(account, vault, "Long secret",
                                    password=secret_value(scan, "long-password", "x" * 300))

    step("sign-in")
    client_id = library.init_client(config_with_escaped_token(token))
    step("sign-in-from-a-grown-buffer")
    # The host grows the argument buffer before handing it over, so the
    # library moves the configuration with the token to a larger block.
    config = json.dumps(host_requests.client_config(token)).encode()
    grown = library.call_with_status(library.lib.ffi_zq_uniffi_core_rustbuffer_reserve,
                                     library.buffer_from_bytes(config), 4096)
    handle = library.lib.uniffi_zq_uniffi_core_fn_func_init_client(grown)
    try:
        library.poll_until_ready(handle)
        library.release_client(library.complete_text(handle))
    finally:
        library.free_future(handle)
    step("sign-in-masked-key-and-short-muk")
    other_client = library.init_client(json.dumps(host_requests.client_config(masked_token)))
    library.release_client(other_client)

    def invoke(name, about="", **parameters):
        step("invoke:" + name + (f" ({about})" if about else ""))
        return library.invoke(host_requests.invocation(client_id, name, **parameters))

    invoke("VaultsListAll")
    invoke("ItemsListAll", vault_id=vault.uuid)
    invoke("ItemsGet", vault_id=vault.uuid, item_id=login.uuid)
    for reference in (f"zq://{vault.uuid}/{login.uuid}/password",
                      "zq://Scanned/Scanned login/Extra/PIN",
                      "zq://Scanned/Scanned login/one-time password?attribute=totp",
                      f"zq://{vault.uuid}/{long_item.uuid}/password"):
        invoke("SecretsResolve", secret_reference=reference)
    created = json.loads(invoke("ItemsCreate", params={
        "category": "Login", "vaultId": vault.uuid, "title": "Created",
        "fields": [
            {"id": "password", "title": "password", "fieldType": "Concealed",
             "value": secret_value(scan, "created-password"), "sectionId": None,
             "details": None},
            {"id": "note", "title": "Note", "fieldType": "Concealed",
             "value": secret_value(scan, "created-concealed"), "sectionId": "s",
             "details": None}],
        "sections": [{"id": "s", "title": "S"}]}))
    created["fields"][0]["value"] = secret_value(scan, "updated-password")
    invoke("ItemsPut", item=created)
    invoke("ItemsDelete", vault_id=vault.uuid, item_id=created["id"])
    scan_item_kinds(scan, service, account, vault, invoke)
    scan_item_texts(scan, service, account, vault, invoke)
    scan_model_texts(scan, service, account, vault, invoke)
    scan_ids(scan, service, account, vault, invoke)
    step("error:answer-sealed-under-another-key")
    # The session key refuses it, and the error names that key.
    service.faults.add(method="GET", path="/api/v1/vaults", times=1, body=json.dumps(
        {"kid": "another-key", "enc": "A256GCM", "cty": "q4+jwk+json",
         "iv": "AAAAAAAAAAAAAAAA", "data": ""}).encode())
    message = expect_failure(invoke, "VaultsListAll")
    if any(session_id in message for session_id in SESSION_IDS):
        raise AssertionError(f"the error text names the session id: {message!r}")
    step("error:finished-but-never-completed")
    handle = library.start("invoke", host_requests.invocation(
        client_id, "SecretsResolve", secret_reference=f"zq://{vault.uuid}/{long_item.uuid}/password"))
    library.poll_until_ready(handle)
    library.free_future(handle)
    scan_texts_sent_as_strings(scan, library, token, client_id, vault)
    step("release")
    library.release_client(client_id)

    step("error:freed-before-first-poll")
    library.free_future(library.start("init_client", json.dumps(
        host_requests.client_config(token))))
    library.free_future(library.start("invoke", host_requests.invocation(
        client_id, "ItemsCreate", params={
            "category": "Login", "vaultId": vault.uuid, "title": "Never",
            "fields": [{"id": "password", "title": "password", "fieldType": "Concealed",
                        "value": secret_value(scan, "never-polled"), "sectionId": None,
                        "details": None}]})))
    step("error:configuration-not-utf8")
    config = json.dumps(host_requests.client_config(token, osVersion="@BAD@")).encode()
    expect_failure(library.init_client, config.replace(b"@BAD@", b"\xff"))
    step("error:configuration-fails-after-token")
    expect_failure(library.init_client,
                   json.dumps(host_requests.client_config(token, sdkVersion=5)))
    expect_failure(library.init_client,
                   config_with_escaped_token(token, sdkVersion=5))
    step("error:token-refused-by-service")
    with service.lock:
        service.accounts.remove(account)
    expect_failure(library.init_client, config_with_escaped_token(token))

    # A vault id is not secret: the invocation holds it as it came, and the
    # library frees that copy unwiped. Its hits show that the hook sees
    # blocks the library frees.
    step("canary")
    canary = "zqcanary-" + secrets.token_hex(16)
    scan.mark(CANARY, "vault-id", canary)
    expect_failure(library.invoke, host_requests.invocation(
        client_id, "ItemsGet", vault_id=canary, item_id=canary))
    step("done")


if __name__ == "__main__":
    main()
