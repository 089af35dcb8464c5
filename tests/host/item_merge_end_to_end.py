"""Item writes through the C functions against the test service keep what
the host did not change: items of a hand-written corpus of stored items
(ffi/zq-sdk-core/tests/data/stored_items.json) are stored as other clients
write them, then read, updated without changes, changed and deleted through
the library, and the stored plaintext is compared with what was stored.
Runs in a process of its own (see test_item_merge.py)."""

import copy
import json
import os
import time
import unittest

import end_to_end
import host_requests
from end_to_end import TOTP_SECRET, totp_now

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "..", "..", "ffi", "zq-sdk-core", "tests", "data", "stored_items.json")

# The service and the library of end_to_end, started and stopped with this
# module.
setUpModule = end_to_end.setUpModule
tearDownModule = end_to_end.tearDownModule


def load_corpus():
    with open(CORPUS, encoding="utf-8") as file:
        return json.load(file)


def current_codes(secret):
    return {totp_now(secret, time.time() + offset) for offset in (-30, 0, 30)}


def without_codes(item):
    """The public item without the one-time codes, which move with time."""
    item = copy.deepcopy(item)
    for field in item["fields"]:
        field["details"] = None
    return item


class ItemWriteTest(end_to_end.ServiceCase):
    @classmethod
    def setUpClass(cls):
        cls.account = end_to_end.new_account()
        cls.vault = end_to_end.service.create_vault(cls.account, "Merge Vault")
        cls.client_id = end_to_end.sign_in(cls.account)
        cls.corpus = load_corpus()

    def call(self, name, **parameters):
        return end_to_end.library.invoke(
            host_requests.invocation(self.client_id, name, **parameters))

    def store(self, entry, **options):
        """The corpus entry stored as another client wrote it."""
        return end_to_end.service.create_item(
            self.account, self.vault, entry["overview"].get("title", ""), category=entry["category"],
            overview=copy.deepcopy(entry["overview"]), details=copy.deepcopy(entry["details"]),
            **options)

    def stored(self, item):
        return end_to_end.service.read_item(self.account, self.vault, item)

    def get(self, item):
        return json.loads(self.call("ItemsGet", vault_id=self.vault.uuid, item_id=item.uuid))

    def assertSameDocuments(self, after, before):
        """Equal documents, keys in the same order."""
        for half in ("overview", "details"):
            self.assertEqual(after[half], before[half], half)
            self.assertEqual(json.dumps(after[half]), json.dumps(before[half]), half)

    def test_a_put_without_changes_leaves_the_stored_plaintext_as_it_was(self):
        for entry in self.corpus:
            if not entry["editable"]:
                continue
            with self.subTest(entry["name"]):
                item = self.store(entry)
                before = self.stored(item)
                read = self.get(item)
                updated = json.loads(self.call("ItemsPut", item=read))
                after = self.stored(item)
                self.assertSameDocuments(after, before)
                self.assertEqual(after["itemVersion"], before["itemVersion"] + 1)
                for key in ("createdAt", "templateUuid", "trashed", "faveIndex"):
                    self.assertEqual(after[key], before[key], key)
                self.assertEqual(without_codes(updated), dict(without_codes(read),
                                                              version=read["version"] + 1))

    def test_a_delete_changes_only_the_state(self):
        entries = [(entry, {}) for entry in self.corpus]
        entries.append((self.corpus[0], {"favorite": True}))
        for entry, options in entries:
            with self.subTest(entry["name"], **options):
                item = self.store(entry, **options)
                with end_to_end.service.lock:
                    item.fave_index = 7 if options else 0  # an order other clients chose
                before = self.stored(item)
                self.assertEqual(self.call("ItemsDelete", vault_id=self.vault.uuid,
                                           item_id=item.uuid), "")
                after = self.stored(item)
                self.assertSameDocuments(after, before)
                self.assertEqual(after["trashed"], "D")
                self.assertEqual(after["itemVersion"], before["itemVersion"] + 1)
                for key in before:
                    if key not in ("trashed", "itemVersion"):
                        self.assertEqual(after[key], before[key], key)

    def test_a_one_time_password_reference_resolves_before_and_after_an_update(self):
        entry = self.corpus[0]
        item = self.store(entry)
        reference = f"zq://{self.vault.uuid}/{item.uuid}/TOTPabc?attribute=totp"
        self.assertIn(json.loads(self.call("SecretsResolve", secret_reference=reference)),
                      current_codes(TOTP_SECRET))

        edited = self.get(item)
        edited["title"] = "Mail account (edited)"
        for field in edited["fields"]:
            if field["id"] == "pin":
                field["value"] = "9999"
        self.call("ItemsPut", item=edited)
        self.assertIn(json.loads(self.call("SecretsResolve", secret_reference=reference)),
                      current_codes(TOTP_SECRET))
        fields = self.stored(item)["details"]["sections"][0]["fields"]
        self.assertEqual([field.get("n") for field in fields], ["TOTPabc", "pin", "broken", "memo"])
        self.assertEqual(fields[1], dict(entry["details"]["sections"][0]["fields"][1], v="9999"))

    def test_a_created_one_time_password_field_reads_back_as_one(self):
        params = {
            "category": "SecureNote", "vaultId": self.vault.uuid, "title": "Codes",
            "sections": [{"id": "s", "title": "S"}],
            "fields": [{"id": "totp_a", "title": "code", "sectionId": "s", "fieldType": "Totp",
                        "value": TOTP_SECRET, "details": None}],
        }
        created = json.loads(self.call("ItemsCreate", params=params))
        [field] = created["fields"]
        self.assertEqual((field["id"], field["fieldType"]), ("TOTP_totp_a", "Totp"))
        self.assertIn(field["details"]["content"]["code"], current_codes(TOTP_SECRET))

        read = json.loads(self.call("ItemsGet", vault_id=self.vault.uuid, item_id=created["id"]))
        self.assertEqual(without_codes(read), without_codes(created))
        for segment in ("TOTP_totp_a", "code"):
            reference = f"zq://{self.vault.uuid}/{created['id']}/{segment}?attribute=totp"
            self.assertIn(json.loads(self.call("SecretsResolve", secret_reference=reference)),
                          current_codes(TOTP_SECRET))
        stored = self.stored(created["id"])
        self.assertEqual(stored["details"]["sections"][0]["fields"],
                         [{"t": "code", "n": "TOTP_totp_a", "k": "concealed", "v": TOTP_SECRET}])


if __name__ == "__main__":
    unittest.main()
