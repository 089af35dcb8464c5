"""The library against the test service over HTTPS: a client is signed in
and every invocation runs on real, encrypted vaults. Run in a process of its
own (see test_end_to_end.py): the service's certificate authority is put in
SSL_CERT_FILE before the library is loaded."""

import base64
import hashlib
import hmac
import json
import os
import re
import struct
import sys
import threading
import time
import unittest

import host_requests
import in_process_service
import zq_host
from host_requests import invocation
from zq_host import CallFailed

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "service"))
from zq_forwarder import DelayingForwarder  # noqa: E402

INTERNAL = ("an internal error occurred, please contact Kestrelle at support@kestrelle.example"
            " or https://community.kestrelle.example: ")
INVALID_INPUT = "invalid user input: encountered the following errors: "
INVALID_ID = INVALID_INPUT + "the provided ID is not a valid UUID"
RESOLVE = "error resolving secret reference: "

service = None
library = None


def setUpModule():
    global service, library
    service, library = in_process_service.start(http=False)


def tearDownModule():
    in_process_service.stop(service)


def config_for(token):
    return json.dumps(host_requests.client_config(token))


def new_account(**options):
    return service.create_account(iterations=1000, **options)


def sign_in(account):
    """A new client's id (text) for the account."""
    return library.init_client(config_for(service.token(account, "https")))


def outcome(call, argument):
    try:
        return zq_host.STATUS_SUCCESS, call(argument)
    except CallFailed as failure:
        return failure.code, failure.message


class ServiceCase(unittest.TestCase):
    """A test against the service: when it ends, the service must have seen
    no request id twice (no request reached it twice) and no request of a
    session while another of that session was in flight."""

    def setUp(self):
        self.first_seq = service.requests.last_seq()

    def tearDown(self):
        self.assertEqual(service.requests.findings(since=self.first_seq), [])


class SignInTest(ServiceCase):
    def test_init_client_signs_in_and_release_forgets_the_client(self):
        account = new_account(throttle=True, device_state="unregistered")
        first = sign_in(account)
        second = sign_in(account)
        self.assertTrue(first.isdigit() and second.isdigit(), (first, second))
        self.assertEqual(int(second), int(first) + 1)
        library.release_client(first)
        self.assertEqual(outcome(library.release_client, first),
                         (1, INTERNAL + "internal error: Could not drop SDK client. Invalid"
                                        " client ID"))
        library.release_client(second)

    def test_sign_in_failures_store_nothing(self):
        account = new_account()
        before = sign_in(account)
        wrong = service.create_account(iterations=1000)
        token = service.token(wrong, "https")
        with service.lock:
            service.accounts.remove(wrong)
        code, message = outcome(library.init_client, config_for(token))
        self.assertEqual(code, 1)
        self.assertTrue(message.startswith("authentication error: "), message)
        service.faults.add(method="GET", path="/api/v2/account/keysets", status=500)
        self.assertEqual(outcome(library.init_client, config_for(service.token(account))),
                         (1, "keyset retrieval failed: http error: unexpected http status:"
                             " 500 Internal Server Error"))
        after = sign_in(account)
        self.assertEqual(int(after), int(before) + 1, "the failures used up no id")



def totp_now(secret_base32, at=None):
    """RFC 6238 code (SHA-1, 6 digits, 30 s) computed here, independently."""
    key = base64.b32decode(secret_base32.upper() + "=" * (-len(secret_base32) % 8))
    counter = int((time.time() if at is None else at) // 30)
    digest = hmac.new(key, struct.pack(">Q", counter), hashlib.sha1).digest()
    offset = digest[-1] & 0x0F
    number = (struct.unpack(">I", digest[offset:offset + 4])[0] & 0x7FFFFFFF) % 1000000
    return f"{number:06d}"


TOTP_SECRET = "JBSWY3DPEHPK3PXP"


class InvocationTest(ServiceCase):
    """One signed-in client over an account with two vaults."""

    @classmethod
    def setUpClass(cls):
        cls.account = new_account(throttle=True)
        cls.vault = service.create_vault(cls.account, "Host Vault")
        cls.other = service.create_vault(cls.account, "Other")
        cls.login = service.create_item(
            cls.account, cls.vault, "Mail login", username="robot@example.com",
            password='pa"ss\nword', urls=["https://mail.example.com"], tags=["mail"],
            sections=[{"id": "extra", "title": "Extra", "fields": [
                {"id": "pin", "title": "PIN", "type": "concealed", "value": "4321"},
                {"id": "otp", "title": "one-time password", "type": "totp",
                 "value": TOTP_SECRET}]}])
        cls.noted = service.create_item(cls.account, cls.vault, "Noted", username="u",
                                        password="p", notes="keep me")
        cls.client_id = sign_in(cls.account)

    def call(self, name, **parameters):
        return library.invoke(invocation(self.client_id, name, **parameters))

    def failure(self, name, **parameters):
        return outcome(library.invoke, invocation(self.client_id, name, **parameters))

    def requests_during(self, action):
        """What the service received while `action` ran, and its result."""
        before = len(service.requests.all())
        result = action()
        return result, service.requests.all()[before:]

    def create_login(self, title="Created login", vault=None):
        params = {
            "category": "Login", "vaultId": (vault or self.vault).uuid, "title": title,
            "fields": [
                {"id": "username", "title": "username", "fieldType": "Text",
                 "value": "alice", "sectionId": None, "details": None},
                {"id": "password", "title": "password", "fieldType": "Concealed",
                 "value": "s3cret-Value!", "sectionId": None, "details": None},
                {"id": "note1", "title": "Note", "fieldType": "Text", "value": "hello",
                 "sectionId": "sec1", "details": None}],
            "sections": [{"id": "sec1", "title": "Section one"}],
            "tags": ["created"],
            "websites": [{"url": "https://example.org", "label": "site",
                          "autofillBehavior": "AnywhereOnWebsite"}],
        }
        return json.loads(self.call("ItemsCreate", params=params))

    def test_vaults_list_all_lists_every_vault_in_order(self):
        vaults = json.loads(self.call("VaultsListAll"))
        self.assertEqual(vaults[:2], [{"id": self.vault.uuid, "title": "Host Vault"},
                                      {"id": self.other.uuid, "title": "Other"}])
        self.assertEqual(vaults, [{"id": vault.uuid, "title": vault.name}
                                  for vault in service.vaults_of(self.account)])

    def test_items_get_converts_the_stored_item(self):
        item = json.loads(self.call("ItemsGet", vault_id=self.vault.uuid,
                                    item_id=self.login.uuid))
        self.assertEqual(item["id"], self.login.uuid)
        self.assertEqual(item["vaultId"], self.vault.uuid)
        self.assertEqual(item["title"], "Mail login")
        self.assertEqual(item["category"], "Login")
        self.assertEqual(item["version"], self.login.item_version)
        by_id = {field["id"]: field for field in item["fields"]}
        self.assertEqual(by_id["username"]["value"], "robot@example.com")
        self.assertEqual(by_id["password"]["value"], 'pa"ss\nword')
        self.assertEqual(by_id["pin"]["value"], "4321")
        self.assertEqual(by_id["pin"]["sectionId"], "extra")
        otp = next(f for f in item["fields"] if f["fieldType"] == "Totp")
        self.assertIn(otp["details"]["content"]["code"],
                      {totp_now(TOTP_SECRET, time.time() + d) for d in (-30, 0, 30)})
        self.assertEqual(item["tags"], ["mail"])
        self.assertEqual([w["url"] for w in item["websites"]], ["https://mail.example.com"])

    def test_items_create_stores_the_item_and_get_reads_it_back(self):
        created = self.create_login()
        self.assertRegex(created["id"], r"^[a-z0-9]{26}$")
        self.assertEqual(created["version"], 1)
        self.assertEqual(created["title"], "Created login")
        self.assertEqual([f["id"] for f in created["fields"]], ["username", "password", "note1"])
        self.assertEqual(created["sections"], [{"id": "sec1", "title": "Section one"}])
        fetched = json.loads(self.call("ItemsGet", vault_id=self.vault.uuid,
                                       item_id=created["id"]))
        self.assertEqual(fetched, created)
        stored = service.read_item(self.account, self.vault, created["id"])
        self.assertEqual(stored["overview"]["title"], "Created login")
        self.assertEqual(stored["trashed"], "N")

    def test_items_put_checks_category_then_version(self):
        created = self.create_login("To be edited")
        edited = dict(created, title="Edited title")
        updated = json.loads(self.call("ItemsPut", item=edited))
        self.assertEqual(updated["title"], "Edited title")
        self.assertEqual(updated["version"], created["version"] + 1)
        stored = service.read_item(self.account, self.vault, created["id"])
        self.assertEqual(stored["overview"]["title"], "Edited title")
        self.assertEqual(stored["itemVersion"], updated["version"])

        stale = dict(updated, title="Stale", version=updated["version"] - 1)
        self.assertEqual(self.failure("ItemsPut", item=stale),
                         (1, INVALID_INPUT + "The submitted item is not up to date. Refetch"
                                             " the item and retry the request."))
        for version in (updated["version"], updated["version"] - 1):
            # Only fields inside sections, so that the item stays valid.
            recategorised = dict(updated, category="SecureNote", version=version,
                                 fields=[f for f in updated["fields"] if f["sectionId"]],
                                 websites=[])
            self.assertEqual(self.failure("ItemsPut", item=recategorised),
                             (1, INVALID_INPUT + "can't update the item's category"))
        self.assertEqual(
            service.read_item(self.account, self.vault, created["id"])["itemVersion"],
            updated["version"], "nothing was stored")

    def test_items_put_refuses_items_the_public_model_cannot_express(self):
        item = json.loads(self.call("ItemsGet", vault_id=self.vault.uuid,
                                    item_id=self.noted.uuid))
        self.assertEqual(self.failure("ItemsPut", item=dict(item, title="x")),
                         (1, INVALID_INPUT + f"cannot update item {self.noted.uuid}. Editing"
                             " is not supported for items with files, custom icons, or fields"
                             " of types other than 'concealed' or 'text'."))

    def test_items_list_all_lists_the_overviews(self):
        vault = service.create_vault(self.account, "Listed")
        first = service.create_item(self.account, vault, "First", urls=["https://a.example"])
        second = service.create_item(self.account, vault, "Second", category="003")
        overviews = json.loads(self.call("ItemsListAll", vault_id=vault.uuid))
        self.assertEqual(overviews, [
            {"id": first.uuid, "title": "First", "category": "Login", "vaultId": vault.uuid,
             "websites": [{"url": "https://a.example", "label": "",
                           "autofillBehavior": "AnywhereOnWebsite"}]},
            {"id": second.uuid, "title": "Second", "category": "SecureNote",
             "vaultId": vault.uuid, "websites": []},
        ])
        self.assertEqual(json.loads(self.call("ItemsListAll", vault_id=self.other.uuid)), [])

    def test_secrets_resolve_by_ids_and_titles(self):
        login = f"{self.vault.uuid}/{self.login.uuid}"
        cases = [
            (f"zq://{login}/password", 'pa"ss\nword'),
            ("zq://Host Vault/Mail login/username", "robot@example.com"),
            ("zq://host vault/MAIL LOGIN/Extra/PIN", "4321"),
            (f"zq://{login}/extra/pin", "4321"),
        ]
        for reference, value in cases:
            with self.subTest(reference=reference):
                text = self.call("SecretsResolve", secret_reference=reference)
                self.assertEqual(json.loads(text), value)
        self.assertEqual(self.call("SecretsResolve",
                                   secret_reference=f"zq://{login}/password"),
                         '"pa\\"ss\\nword"')
        code = json.loads(self.call(
            "SecretsResolve",
            secret_reference="zq://Host Vault/Mail login/one-time password?attribute=totp"))
        self.assertIn(code, {totp_now(TOTP_SECRET, time.time() + d) for d in (-30, 0, 30)})

    def test_secrets_resolve_failures(self):
        twin = service.create_vault(self.account, "Twin")
        service.create_vault(self.account, "TWIN")
        cases = [
            ("zq://Nowhere/Mail login/password",
             RESOLVE + "no vault matched the secret reference query"),
            ("zq://twin/Mail login/password",
             RESOLVE + "more than one vault matched the secret reference query"),
            ("zq://Host Vault/Mail login/nothing", RESOLVE + "the specified field cannot be"
                                                           " found within the item"),
            ("vault/item/field", RESOLVE + "the secret reference could not be parsed: secret"
                                           ' reference is not prefixed with "zq://"'),
        ]
        self.assertTrue(twin.uuid)
        for reference, message in cases:
            with self.subTest(reference=reference):
                self.assertEqual(self.failure("SecretsResolve", secret_reference=reference),
                                 (1, message))

    def test_items_delete_answers_the_empty_text(self):
        created = self.create_login("To be deleted")
        self.assertEqual(self.call("ItemsDelete", vault_id=self.vault.uuid,
                                   item_id=created["id"]), "")
        self.assertEqual(service.read_item(self.account, self.vault, created["id"])["trashed"],
                         "D")
        self.assertEqual(self.failure("ItemsGet", vault_id=self.vault.uuid,
                                      item_id=created["id"]),
                         (1, "item is not in an active state"))

    def test_bad_ids_fail_before_anything_is_sent(self):
        good = self.vault.uuid
        bad_ids = [good[:25], good.upper(), good[:12] + "-" + good[13:], ""]
        for bad in bad_ids:
            for name, parameters in (
                    ("ItemsGet", {"vault_id": bad, "item_id": self.login.uuid}),
                    ("ItemsGet", {"vault_id": bad, "item_id": bad}),
                    ("ItemsGet", {"vault_id": good, "item_id": bad}),
                    ("ItemsDelete", {"vault_id": bad, "item_id": self.login.uuid}),
                    ("ItemsListAll", {"vault_id": bad})):
                with self.subTest(name=name, parameters=parameters):
                    result, sent = self.requests_during(
                        lambda: self.failure(name, **parameters))
                    self.assertEqual(result, (1, INVALID_ID))
                    self.assertEqual(sent, [])
        params = {"category": "Login", "vaultId": good.upper(), "title": "Bad vault"}
        result, sent = self.requests_during(lambda: self.failure("ItemsCreate", params=params))
        self.assertEqual(result, (1, INVALID_ID))
        self.assertEqual(sent, [])

    def test_unknown_vault_and_item(self):
        unknown = "a" * 26
        not_found = "http error: unexpected http status: 404 Not Found"
        self.assertEqual(self.failure("ItemsListAll", vault_id=unknown),
                         (1, "error when retrieving item overviews: " + not_found))
        self.assertEqual(self.failure("ItemsGet", vault_id=self.vault.uuid, item_id=unknown),
                         (1, "error when retrieving item details: " + not_found))
        self.assertEqual(self.failure("ItemsGet", vault_id=unknown, item_id=unknown),
                         (1, "error when retrieving vault metadata: " + not_found))
        self.assertEqual(self.failure("ItemsDelete", vault_id=self.vault.uuid, item_id=unknown),
                         (1, "error when retrieving item details: " + not_found))


class EdgeCaseTest(ServiceCase):
    """Each case on an account of its own."""

    def test_a_vault_without_a_name_fails_the_whole_vault_list(self):
        account = new_account()
        service.create_vault(account, "Named")
        service.create_vault(account, None, attributes={"uuid": "b" * 26, "desc": "",
                                                        "type": "U"})
        client_id = sign_in(account)
        self.assertEqual(outcome(library.invoke, invocation(client_id, "VaultsListAll")),
                         (1, INTERNAL + "the vault name is not present"))

    def test_an_id_shaped_vault_segment_falls_back_to_the_vault_named_so(self):
        account = new_account()
        holder = service.create_vault(account, "Holder")
        service.create_item(account, holder, "Other item", password="wrong")
        named = service.create_vault(account, holder.uuid.upper())
        service.create_item(account, named, "Wanted", username="u", password="right")
        client_id = sign_in(account)
        reference = f"zq://{holder.uuid}/Wanted/password"
        self.assertEqual(library.invoke(invocation(client_id, "SecretsResolve",
                                                   secret_reference=reference)), '"right"')

    def test_a_vault_named_by_id_reports_the_item_lookups_failure(self):
        # As with the vault named by its title: the vault matched, the item
        # did not.
        account = new_account()
        vault = service.create_vault(account, "Refs")
        service.create_item(account, vault, "Twin", password="a")
        service.create_item(account, vault, "TWIN", password="b")
        archived = service.create_item(account, vault, "Archived", password="c")
        service.set_item_state(vault, archived, "Y")
        client_id = sign_in(account)
        cases = [
            ("Missing", "no item matched the secret reference query"),
            ("twin", "more than one item matched the secret reference query"),
            (archived.uuid, "unable to retrieve item: item is not in an active state"),
        ]
        for item, message in cases:
            for vault_segment in (vault.uuid, "Refs"):
                with self.subTest(item=item, vault=vault_segment):
                    reference = f"zq://{vault_segment}/{item}/password"
                    self.assertEqual(
                        outcome(library.invoke, invocation(client_id, "SecretsResolve",
                                                           secret_reference=reference)),
                        (1, RESOLVE + message))
        # A vault id no vault has, nor any vault's name, matched no vault.
        reference = f"zq://{'v' * 26}/Twin/password"
        self.assertEqual(outcome(library.invoke, invocation(client_id, "SecretsResolve",
                                                            secret_reference=reference)),
                         (1, RESOLVE + "no vault matched the secret reference query"))

    def test_a_field_segment_matching_three_fields_is_ambiguous(self):
        account = new_account()
        vault = service.create_vault(account, "V")
        service.create_item(account, vault, "Triple", sections=[{"id": "s", "title": "S", "fields": [
            {"id": f"f{n}", "title": "Same", "type": "string", "value": str(n)}
            for n in range(3)]}])
        client_id = sign_in(account)
        self.assertEqual(
            outcome(library.invoke, invocation(client_id, "SecretsResolve",
                                               secret_reference="zq://V/Triple/same")),
            (1, RESOLVE + "more than one field matched the secret reference"))


class OddItemTest(ServiceCase):
    """Items as other clients write them: one that cannot be read fails only
    itself, and lone surrogate escapes read and are written back as stored."""

    @classmethod
    def setUpClass(cls):
        cls.account = new_account()
        cls.vault = service.create_vault(cls.account, "Odd")
        cls.plain = service.create_item(cls.account, cls.vault, "Plain", username="u",
                                        password="plain-pw")
        # One level past the reader's bound.
        cls.deep = service.create_item(
            cls.account, cls.vault, "ignored", details=b'{"notesPlain":"deep"}',
            overview=b'{"title":"Deep","x":' + b"[" * 127 + b"]" * 127 + b"}")
        cls.surrogate = cls.surrogate_note(cls.vault)
        cls.notes = service.create_vault(cls.account, "Notes")
        cls.client_id = sign_in(cls.account)

    @classmethod
    def surrogate_note(cls, vault):
        """A note holding lone surrogate escapes, as JavaScript's
        JSON.stringify and Python's json.dumps write them."""
        return service.create_item(
            cls.account, vault, "ignored", category="003",
            overview=b'{"title":"Note \\ud800 x","kept":{"t":"\\udfff"}}',
            details=b'{"sections":[{"name":"s","title":"S","fields":[{"t":"PIN","n":"pin",'
                    b'"k":"concealed","v":"1\\udc002"}]}],"kept":["\\ud83d"]}')

    def call(self, name, **parameters):
        return library.invoke(invocation(self.client_id, name, **parameters))

    def test_an_unreadable_item_is_left_out_of_the_listing_and_named_when_read(self):
        listed = json.loads(self.call("ItemsListAll", vault_id=self.vault.uuid))
        self.assertEqual([(item["id"], item["title"]) for item in listed],
                         [(self.plain.uuid, "Plain"), (self.surrogate.uuid, "Note \ufffd x")])
        self.assertEqual(
            outcome(library.invoke, invocation(self.client_id, "ItemsGet",
                                               vault_id=self.vault.uuid, item_id=self.deep.uuid)),
            (1, "error when deserializing item overview of item " + self.deep.uuid))

    def test_lookups_by_title_pass_over_an_unreadable_item(self):
        for vault in (self.vault.uuid, "Odd"):
            with self.subTest(vault=vault):
                self.assertEqual(self.call("SecretsResolve",
                                           secret_reference=f"zq://{vault}/Plain/password"),
                                 '"plain-pw"')

    def test_lone_surrogates_read_and_an_unchanged_write_keeps_them_byte_for_byte(self):
        note = self.surrogate_note(self.notes)
        stored = service.read_item_texts(self.account, self.notes, note)
        item = json.loads(self.call("ItemsGet", vault_id=self.notes.uuid, item_id=note.uuid))
        self.assertEqual((item["title"], item["fields"][0]["value"]), ("Note \ufffd x", "1\ufffd2"))
        self.assertEqual(
            self.call("SecretsResolve", secret_reference=f"zq://Notes/{note.uuid}/pin"),
            '"1\ufffd2"')
        updated = json.loads(self.call("ItemsPut", item=item))
        self.assertEqual(updated["version"], item["version"] + 1)
        self.assertEqual(service.read_item_texts(self.account, self.notes, note), stored)
        self.assertEqual(self.call("ItemsDelete", vault_id=self.notes.uuid, item_id=note.uuid),
                         "")
        self.assertEqual(service.read_item(self.account, self.notes, note)["trashed"], "D")
        self.assertEqual(service.read_item_texts(self.account, self.notes, note), stored)


class SessionTest(ServiceCase):
    def test_a_session_the_service_forgot_is_renewed_once(self):
        account = new_account(throttle=True)
        service.create_vault(account, "Kept")
        client_id = sign_in(account)
        self.assertEqual(service.expire_sessions(account), 1)
        before = len(service.requests.all())
        vaults = json.loads(library.invoke(invocation(client_id, "VaultsListAll")))
        self.assertEqual([v["title"] for v in vaults], ["Kept"])
        paths = [r.path for r in service.requests.all()[before:]]
        self.assertIn("/api/v2/auth/verify", paths, "signed in again and verified")
        self.assertEqual(paths.count("/api/v1/vaults"), 2, "refused once, then repeated")

    def test_concurrent_init_clients_get_different_ids(self):
        account = new_account()
        ids, errors = [], []

        def run():
            try:
                ids.append(sign_in(account))
            except CallFailed as failure:
                errors.append(failure)

        threads = [threading.Thread(target=run) for _ in range(3)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(120)
        self.assertEqual(errors, [])
        self.assertEqual(len(set(ids)), 3, ids)
        for client_id in ids:
            library.release_client(client_id)


EMPTY_REPLY = ("http error: error issuing the request with libcurl: error sending request for url"
               " (<redacted URL>): Empty reply from server")


class RequestRulesTest(ServiceCase):
    """Every request reaches the service once, failures come back promptly,
    and a client never has two requests in flight."""

    def setUp(self):
        super().setUp()
        self.account = new_account()
        self.vault = service.create_vault(self.account, "Rules")
        self.item = service.create_item(self.account, self.vault, "Rule item", password="pw")
        self.client_id = sign_in(self.account)
        self.item_path = f"/api/v1/vault/{self.vault.uuid}/item/{self.item.uuid}"
        self.patch_regex = rf"/api/v3/vault/{self.vault.uuid}/\d+/items"

    def tearDown(self):
        service.faults.clear()
        super().tearDown()

    def invoke(self, name, client_id=None, **parameters):
        return outcome(library.invoke, invocation(client_id or self.client_id, name, **parameters))

    def get_item(self):
        return self.invoke("ItemsGet", vault_id=self.vault.uuid, item_id=self.item.uuid)

    def create_item(self):
        params = {"category": "Login", "vaultId": self.vault.uuid, "title": "Written once",
                  "fields": [], "sections": [], "tags": [], "websites": []}
        return self.invoke("ItemsCreate", params=params)

    def sign_in_again(self):
        return outcome(library.init_client, config_for(service.token(self.account, "https")))

    def since(self, seq, method=None, path=None, path_regex=None):
        return [r for r in service.requests.all(seq)
                if (method is None or r.method == method) and (path is None or r.path == path)
                and (path_regex is None or re.fullmatch(path_regex, r.path))]

    def test_a_request_whose_pooled_connection_died_is_sent_again_only_where_that_is_safe(self):
        cases = [
            # name, fault, the action, its outcome, the requests it targets, sent again, items added
            ("GET", dict(method="GET", path=self.item_path, drop=True), self.get_item,
             zq_host.STATUS_SUCCESS, dict(path=self.item_path), True, 0),
            # The service closed the connection without taking the patch.
            ("PATCH not applied", dict(method="PATCH", path_regex=self.patch_regex, drop=True),
             self.create_item, zq_host.STATUS_SUCCESS,
             dict(method="PATCH", path_regex=self.patch_regex), True, 1),
            # The service applied the patch and lost its answer: the second
            # copy names a content version that has moved on, and is
            # refused; the item read back shows that the first took effect.
            ("PATCH applied", dict(method="PATCH", path_regex=self.patch_regex, drop_answer=True),
             self.create_item, zq_host.STATUS_SUCCESS,
             dict(method="PATCH", path_regex=self.patch_regex), True, 1),
        ]
        for name, fault, action, expected, targets, sent_again, added in cases:
            with self.subTest(name):
                self.assertEqual(self.get_item()[0], zq_host.STATUS_SUCCESS)  # a pooled connection
                items_before = len(self.vault.items)
                seq = service.requests.last_seq()
                service.faults.add(reused_connection=True, **fault)
                result = action()
                self.assertEqual(result[0] if expected == zq_host.STATUS_SUCCESS else result, expected)
                delivered = self.since(seq, **targets)
                self.assertEqual(len(delivered), 2 if sent_again else 1, [r.target for r in delivered])
                self.assertTrue(delivered[0].reused_connection)
                if sent_again:
                    self.assertFalse(delivered[1].reused_connection, "sent again on a fresh connection")
                    if delivered[0].request_id is not None:
                        self.assertNotEqual(delivered[1].request_id, delivered[0].request_id)
                self.assertEqual(len(self.vault.items), items_before + added, "stored once")
                self.assertEqual(service.requests.findings(since=seq), [])

    def test_a_write_whose_answer_was_lost_answers_as_its_first_copy_did(self):
        # Each write's PATCH follows its own GET on the same connection; the
        # service applies the PATCH and closes the connection unanswered.
        # The repeat is refused (409); the item read back decides.
        created = json.loads(self.invoke("ItemsCreate", params={
            "category": "Login", "vaultId": self.vault.uuid, "title": "Lost answers",
            "fields": [], "sections": [], "tags": [], "websites": []})[1])

        def put():
            return self.invoke("ItemsPut", item=dict(created, title="Edited once"))

        def delete():
            return self.invoke("ItemsDelete", vault_id=self.vault.uuid, item_id=created["id"])

        cases = [("ItemsCreate", self.create_item), ("ItemsPut", put), ("ItemsDelete", delete)]
        for name, write in cases:
            with self.subTest(name):
                seq = service.requests.last_seq()
                items_before = len(self.vault.items)
                service.faults.add(method="PATCH", path_regex=self.patch_regex, drop_answer=True)
                code, answer = write()
                self.assertEqual(code, zq_host.STATUS_SUCCESS, answer)
                patches = self.since(seq, method="PATCH", path_regex=self.patch_regex)
                self.assertEqual([p.status for p in patches], [200, 409], [p.error for p in patches])
                self.assertEqual(service.requests.findings(since=seq), [])
                if name == "ItemsCreate":
                    written = json.loads(answer)
                    self.assertEqual(len(self.vault.items), items_before + 1, "stored once")
                    stored = service.read_item(self.account, self.vault, written["id"])
                    self.assertEqual((written["version"], stored["itemVersion"]), (1, 1))
                    self.assertEqual(stored["overview"]["title"], "Written once")
                elif name == "ItemsPut":
                    written = json.loads(answer)
                    stored = service.read_item(self.account, self.vault, created["id"])
                    self.assertEqual(written["version"], created["version"] + 1)
                    self.assertEqual(stored["itemVersion"], written["version"])
                    self.assertEqual(written["title"], "Edited once")
                else:
                    self.assertEqual(answer, "")
                    stored = service.read_item(self.account, self.vault, created["id"])
                    self.assertEqual(stored["trashed"], "D")

    def test_sign_in_never_rides_a_pooled_connection(self):
        # A pooled connection that the service closes as a request arrives
        # loses that request; sign-in requests are never sent again, so they
        # must not meet one. The sign-in opens one connection for its first
        # request and keeps the later ones on it; it meets none of the pool.
        sign_in_paths = ["/api/v3/auth/start", "/api/v1/auth", "/api/v2/auth/verify"]
        self.assertEqual(self.get_item()[0], zq_host.STATUS_SUCCESS)  # a pooled connection
        seq = service.requests.last_seq()
        known_ports = {r.client_port for r in service.requests.all()}
        code, client_id = self.sign_in_again()
        self.assertEqual(code, zq_host.STATUS_SUCCESS, client_id)
        during = service.requests.all(seq)
        delivered = [r for r in during if r.path in sign_in_paths]
        self.assertEqual([r.path for r in delivered], sign_in_paths)
        self.assertFalse(delivered[0].reused_connection)
        self.assertNotIn(delivered[0].client_port, known_ports)
        self.assertEqual({r.client_port for r in delivered}, {delivered[0].client_port})
        new_ports = {r.client_port for r in during} - known_ports
        self.assertEqual(new_ports, {delivered[0].client_port}, "init_client opened one connection")
        library.release_client(client_id)

    def test_second_clients_sign_in_at_the_idle_limit_through_a_slow_link(self):
        # The service closes connections idle for T; behind a forwarder that
        # adds 50 ms of round trip, a closing connection looks open to the
        # library for 25 ms more. A second client signs in just before, at
        # and after T, while the first client's connection is pooled.
        forwarder = DelayingForwarder(service.port("https"), round_trip=0.05)
        token = self.account.token(forwarder.base_url())
        first = library.init_client(config_for(token))
        idle = 0.3
        service.idle_close_seconds = idle
        failures = []
        try:
            for attempt in range(8):
                time.sleep(idle - 0.06 + 0.08 * attempt / 7)
                code, client_id = outcome(library.init_client, config_for(token))
                if code == zq_host.STATUS_SUCCESS:
                    library.release_client(client_id)
                else:
                    failures.append(client_id)
        finally:
            service.idle_close_seconds = None
            library.release_client(first)
            forwarder.stop()
        self.assertEqual(failures, [])

    def test_a_redirect_whose_connection_then_closes_is_followed_by_a_new_request(self):
        # The redirect is answered without "Connection: close"; the follow-up
        # on the same connection dies before any answer.
        service.faults.add(method="GET", path=self.item_path, status=302, redirect_then_close=True)
        seq = service.requests.last_seq()
        self.assertEqual(self.get_item()[0], zq_host.STATUS_SUCCESS)
        delivered = self.since(seq, path=self.item_path)
        self.assertEqual([r.status for r in delivered], [302, 200], [r.target for r in delivered])
        self.assertFalse(delivered[1].reused_connection)

    def test_calls_at_the_services_idle_limit_do_not_fail(self):
        # The service closes connections idle for T; calls come just before,
        # at and after T, where a request meets a connection being closed.
        idle = 0.3
        self.assertEqual(self.get_item()[0], zq_host.STATUS_SUCCESS)
        service.idle_close_seconds = idle
        try:
            failures = []
            for call in range(20):
                time.sleep(idle - 0.02 + 0.07 * call / 19)
                code, message = self.get_item()
                if code != zq_host.STATUS_SUCCESS:
                    failures.append(message)
            self.assertEqual(failures, [])
        finally:
            service.idle_close_seconds = None

    def test_an_announced_length_over_the_limit_fails_at_the_head(self):
        service.faults.add(method="GET", path=self.item_path, status=200, stall=60, stall_length=1 << 40)
        started = time.monotonic()
        self.assertEqual(self.get_item(), (1, "error when retrieving item details: http error:"
                                              " error issuing the request with libcurl: answer from"
                                              " url (<redacted URL>) is larger than the limit of"
                                              " 268435456 bytes"))
        self.assertLess(time.monotonic() - started, 10, "decided at the head, not at the time limit")
        self.assertEqual(self.get_item()[0], zq_host.STATUS_SUCCESS)

    def test_an_error_answer_whose_body_stalls_fails_promptly(self):
        cases = [
            (500, (1, "error when retrieving item details: http error: unexpected http status: 500"
                      " Internal Server Error")),
            (401, (zq_host.STATUS_SUCCESS, None)),  # renewed and repeated
        ]
        for status, expected in cases:
            with self.subTest(status=status):
                service.faults.add(method="GET", path=self.item_path, status=status, stall=60)
                started = time.monotonic()
                code, message = self.get_item()
                self.assertEqual((code, message if expected[1] else None), expected)
                # The stall lasts a minute and the time limit is 30 s: only
                # a fetcher that ends at the head answers within seconds.
                self.assertLess(time.monotonic() - started, 15)
                started = time.monotonic()
                self.assertEqual(self.invoke("VaultsListAll")[0], zq_host.STATUS_SUCCESS)
                self.assertLess(time.monotonic() - started, 15, "the session lock is free again")

    def test_a_dropped_invocation_keeps_the_client_from_sending_until_its_request_ended(self):
        def free(handle):
            library.free_future(handle)

        def cancel(handle):
            library.cancel_future(handle)
            library.free_future(handle)

        for name, drop in (("freed", free), ("cancelled", cancel)):
            with self.subTest(name):
                # The vault key is then cached: the invocation sends one request.
                self.assertEqual(self.get_item()[0], zq_host.STATUS_SUCCESS)
                seq = service.requests.last_seq()
                service.faults.add(method="GET", path=self.item_path, delay=1.0)
                handle = library.start("invoke", invocation(
                    self.client_id, "ItemsGet", vault_id=self.vault.uuid, item_id=self.item.uuid))
                self.assertIsNone(library.poll_once(handle))
                deadline = time.monotonic() + 20
                while not self.since(seq, path=self.item_path) and time.monotonic() < deadline:
                    time.sleep(0.01)
                dropped = self.since(seq, path=self.item_path)
                self.assertEqual(len(dropped), 1, "the request is on the wire")
                drop(handle)
                self.assertEqual(self.invoke("VaultsListAll")[0], zq_host.STATUS_SUCCESS)
                listed = self.since(seq, path="/api/v1/vaults")
                self.assertEqual(len(listed), 1)
                self.assertGreaterEqual(listed[0].received_at, dropped[0].finished_at)
                self.assertEqual(service.requests.findings(since=seq), [])

    def test_an_answer_over_the_size_limit_is_refused(self):
        service.faults.add(method="GET", path=self.item_path, huge_body=300 << 20)
        self.assertEqual(self.get_item(), (1, "error when retrieving item details: http error:"
                                              " error issuing the request with libcurl: answer from"
                                              " url (<redacted URL>) is larger than the limit of"
                                              " 268435456 bytes"))
        self.assertEqual(self.get_item()[0], zq_host.STATUS_SUCCESS)


    def test_a_lost_create_that_the_read_back_does_not_find_may_have_taken_effect(self):
        # The service applies the create and loses its answer; the resend is
        # refused (409); the read-back answers 404, as a service whose reads
        # lag its writes may. That proves nothing: the host must not read
        # the refusal as "nothing was written".
        items_before = len(self.vault.items)
        service.faults.add(method="PATCH", path_regex=self.patch_regex, drop_answer=True)
        service.faults.add(method="GET", path_regex=rf"/api/v1/vault/{self.vault.uuid}/item/\w+",
                           status=404)
        self.assertEqual(self.create_item(), (
            1, "error when patching vault items, which may have taken effect (its answer was"
               " lost): http error: unexpected http status: 409 Conflict"))
        self.assertEqual(len(self.vault.items), items_before + 1, "the first copy created it")

    def test_an_answer_that_does_not_arrive_whole_fails_and_its_connection_is_not_reused(self):
        cases = [
            ("longer than announced", dict(huge_body=200000, announced_length=1000),
             "error when retrieving item details: http error: error issuing the request with"
             " libcurl: answer from url (<redacted URL>) is longer than its announced length of"
             " 1000 bytes"),
            ("cut short", dict(huge_body=100, announced_length=100000),
             "error when retrieving item details: http error: error issuing the request with"
             " libcurl: answer from url (<redacted URL>) was cut short: 100 of its announced"
             " 100000 bytes arrived (transfer closed with 99900 bytes remaining to read)"),
            ("does not decrypt", dict(status=200, body=b'{"not": "sealed"}'),
             "error when retrieving item details: decryption error"),
        ]
        for name, fault, expected in cases:
            with self.subTest(name):
                self.assertEqual(self.get_item()[0], zq_host.STATUS_SUCCESS)  # a pooled connection
                seq = service.requests.last_seq()
                service.faults.add(method="GET", path=self.item_path, **fault)
                self.assertEqual(self.get_item(), (1, expected))
                self.assertEqual(self.get_item()[0], zq_host.STATUS_SUCCESS)
                bad, after = self.since(seq, path=self.item_path)
                self.assertNotEqual(after.client_port, bad.client_port)


class ReleasedClientTest(ServiceCase):
    def test_invocations_after_release_fail_with_invalid_client_id(self):
        account = new_account()
        client_id = sign_in(account)
        self.assertEqual(json.loads(library.invoke(invocation(client_id, "VaultsListAll"))), [])
        library.release_client(client_id)
        self.assertEqual(outcome(library.invoke, invocation(client_id, "VaultsListAll")),
                         (1, INTERNAL + "invalid client id"))


if __name__ == "__main__":
    unittest.main()
