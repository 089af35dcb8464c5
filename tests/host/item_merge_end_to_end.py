"""Item writes through the C functions against the test service keep what
the host did not change: items of a hand-written corpus of stored items
(ffi/zq-sdk-core/tests/data/stored_items.json) are stored as other clients
write them, then read, updated without changes, changed and deleted through
the library, and the stored plaintext is compared with what was stored.
Runs in a process of its own (see test_item_merge.py)."""

import copy
import json
import os
import sys
import time
import unittest
from random import Random

import end_to_end
import host_requests
import twin_edit_host
from end_to_end import TOTP_SECRET, totp_now
from zq_host import CallFailed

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



# Helpers of the twin rows: stored sections, and edits of a read item whose
# fields are found by the value they were read with.
def sections(*pairs):
    return [{"name": name, "title": name.upper(), "fields": fields} for name, fields in pairs]


def fields_of(item, values):
    """The item's fields, each found by the value it was read with."""
    return [next(f for f in item["fields"] if f["value"] == value) for value in values]


def edit_of(*steps):
    def edit(item):
        for step in steps:
            step(item)
    return edit


def keep_fields(*values):
    return lambda item: item.update(fields=fields_of(item, values))


def set_value(old, new):
    return lambda item: fields_of(item, [old])[0].update(value=new)


def set_field(read_value, **changes):
    return lambda item: fields_of(item, [read_value])[0].update(**changes)


def set_field_at(index, **changes):
    return lambda item: item["fields"][index].update(**changes)


def swap_fields(first, second):
    def step(item):
        fields = item["fields"]
        fields[first], fields[second] = fields[second], fields[first]
    return step


def reverse_fields(item):
    item["fields"].reverse()


def move_to(value, section, first=False, before=None):
    """The field read with `value` moved to `section`: to its end, its
    start, or before the field read with `before`."""
    def step(item):
        [field] = fields_of(item, [value])
        field["sectionId"] = section
        item["fields"].remove(field)
        in_section = [i for i, f in enumerate(item["fields"]) if f["sectionId"] == section]
        if before is not None:
            at = item["fields"].index(fields_of(item, [before])[0])
        elif first and in_section:
            at = in_section[0]
        else:
            at = len(item["fields"])
        item["fields"].insert(at, field)
    return step


def reverse_sections(item):
    item["sections"].reverse()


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


    def resolve(self, item_uuid, segment):
        reference = f"zq://{self.vault.uuid}/{item_uuid}/{segment}"
        return json.loads(self.call("SecretsResolve", secret_reference=reference))

    def test_ids_that_would_read_back_as_another_field_are_refused_before_anything_is_sent(self):
        cases = [
            ([("otp", "Totp"), ("TOTP_otp", "Text")],
             "field id 'otp' is stored as 'TOTP_otp', which another field of the item has"),
            ([("ccnumber", "Text")],
             "field id 'ccnumber' cannot hold a Text value: a field stored under this id reads "
             "back as another type"),
            ([("TOTP_note", "Concealed")],
             "field id 'TOTP_note' cannot hold a Concealed value: a field stored under this id "
             "reads back as another type"),
        ]
        for fields, message in cases:
            with self.subTest(message):
                params = {
                    "category": "SecureNote", "vaultId": self.vault.uuid, "title": "Ids",
                    "sections": [{"id": "s", "title": "S"}],
                    "fields": [{"id": id_, "title": id_, "sectionId": "s", "fieldType": type_,
                                "value": TOTP_SECRET, "details": None} for id_, type_ in fields],
                }
                items_before = len(self.vault.items)
                with self.assertRaises(CallFailed) as failure:
                    self.call("ItemsCreate", params=params)
                self.assertIn(message, failure.exception.message)
                self.assertEqual(len(self.vault.items), items_before)

        # The same through an update: a Totp field beside a stored TOTP_x.
        item = self.store({"category": "003", "overview": {"title": "Stored"}, "details": {
            "sections": [{"name": "s", "title": "S", "fields": [
                {"t": "x", "n": "TOTP_x", "k": "string", "v": "text"}]}]}})
        before = self.stored(item)
        edited = self.get(item)
        edited["fields"].append({"id": "x", "title": "code", "sectionId": "s", "fieldType": "Totp",
                                 "value": TOTP_SECRET, "details": None})
        with self.assertRaises(CallFailed) as failure:
            self.call("ItemsPut", item=edited)
        self.assertIn("field id 'x' is stored as 'TOTP_x'", failure.exception.message)
        self.assertEqual(self.stored(item)["itemVersion"], before["itemVersion"])

    def test_an_item_keeps_one_password(self):
        # A Password item with a password in its details and in a login field:
        # the one it shows changes, with history and a new strength.
        item = self.store({"category": "005", "overview": {"title": "P", "ps": 12}, "details": {
            "password": "old-one", "fields": [{"value": "lf", "designation": "password"}]}})
        self.assertEqual(self.resolve(item.uuid, "password"), "old-one")
        edited = self.get(item)
        [password] = [f for f in edited["fields"] if f["id"] == "password"]
        password["value"] = "n3w-Pass!"
        self.call("ItemsPut", item=edited)
        stored = self.stored(item)
        self.assertEqual(stored["details"]["password"], "n3w-Pass!")
        self.assertEqual([h["value"] for h in stored["details"]["passwordHistory"]], ["old-one"])
        self.assertNotEqual(stored["overview"].get("ps"), 12)
        self.assertEqual(self.resolve(item.uuid, "password"), "n3w-Pass!")

        # A Login item whose password is only in its details: a password
        # field added to it replaces that one.
        item = self.store({"category": "001", "overview": {"title": "L"}, "details": {
            "password": "old-two", "fields": [{"value": "me", "designation": "username"}]}})
        self.assertEqual(self.resolve(item.uuid, "password"), "old-two")
        edited = self.get(item)
        edited["fields"].append({"id": "password", "title": "password", "sectionId": None,
                                 "fieldType": "Concealed", "value": "added", "details": None})
        answer = json.loads(self.call("ItemsPut", item=edited))
        self.assertEqual(without_codes(self.get(item)), without_codes(answer))
        self.assertEqual(self.resolve(item.uuid, "password"), "added")
        details = self.stored(item)["details"]
        self.assertNotIn("password", details)
        self.assertEqual([h["value"] for h in details["passwordHistory"]], ["old-two"])

    def password_field(self, item):
        return [f for f in item["fields"] if f["id"] == "password" and f["sectionId"] is None]

    def test_a_removed_password_stays_removed_or_the_removal_is_refused(self):
        username = {"value": "me", "designation": "username"}
        refused = {
            "a details password other than the shown one": {
                "password": "legacy", "fields": [username, {"value": "current", "designation": "password"}]},
            "a second password login field": {
                "fields": [username, {"value": "current", "designation": "password"},
                           {"value": "second", "id": "p2", "designation": "password"}]},
        }
        for name, details in refused.items():
            with self.subTest(name):
                item = self.store({"category": "001", "overview": {"title": "L", "ps": 70},
                                   "details": details})
                before = self.stored(item)
                edited = self.get(item)
                edited["fields"] = [f for f in edited["fields"] if f["id"] != "password"]
                with self.assertRaises(CallFailed) as failure:
                    self.call("ItemsPut", item=edited)
                self.assertIn(f"cannot remove the password of item {item.uuid}: the item holds "
                              "another password that it does not show", failure.exception.message)
                self.assertEqual(self.stored(item), before)
                self.assertEqual(self.resolve(item.uuid, "password"), "current")

        # The details hold the shown password again: both go, once into the
        # history, and nothing answers to "password" any more.
        item = self.store({"category": "001", "overview": {"title": "L", "ps": 70}, "details": {
            "password": "current", "fields": [username, {"value": "current", "designation": "password"}]}})
        edited = self.get(item)
        edited["fields"] = [f for f in edited["fields"] if f["id"] != "password"]
        answer = json.loads(self.call("ItemsPut", item=edited))
        self.assertEqual(self.password_field(answer), [])
        self.assertEqual(without_codes(self.get(item)), without_codes(answer))
        stored = self.stored(item)
        self.assertEqual(stored["details"], {"fields": [username], "passwordHistory": [
            {"value": "current", "time": stored["details"]["passwordHistory"][0]["time"]}]})
        self.assertEqual(stored["overview"], {"title": "L"})
        with self.assertRaises(CallFailed):
            self.resolve(item.uuid, "password")

    def test_a_removal_never_brings_a_hidden_value_into_view(self):
        # A form that asked twice: the second username is stored, not shown.
        login = {"category": "001", "overview": {"title": "Twice"}, "details": {"fields": [
            {"value": "u1", "id": "login", "designation": "username"},
            {"value": "u2", "id": "login2", "designation": "username"},
            {"value": "pw", "designation": "password"}]}}
        # A passkey of the legacy form reads its relying party from the
        # legacy single website, which the website list hides.
        passkey = {"category": "001", "details": {}, "overview": {
            "title": "Passkey", "URLs": [{"u": "https://a.example", "l": "", "m": "default"}],
            "url": "https://rp.example/in", "passkeyId": "AAEC"}}
        cases = [
            (login, lambda item: item["fields"].remove(self.field(item, "username")),
             "cannot remove the username of item {}: the item holds another username that it "
             "does not show, which would take the removed one's place. Change the username "
             "instead of removing it."),
            (passkey, lambda item: item["websites"].clear(),
             "cannot remove the websites of item {}: the item holds another website that it does "
             "not show (the address its passkey belongs to), which would take the removed ones' "
             "place. Change the websites instead of removing them all."),
        ]
        for entry, edit, message in cases:
            with self.subTest(entry["overview"]["title"]):
                item = self.store(entry)
                before = self.stored(item)
                shown = self.get(item)
                edited = copy.deepcopy(shown)
                edit(edited)
                with self.assertRaises(CallFailed) as failure:
                    self.call("ItemsPut", item=edited)
                self.assertEqual(failure.exception.message,
                                 end_to_end.INVALID_INPUT + message.format(item.uuid))
                self.assertEqual(self.stored(item), before)
                self.assertEqual(self.get(item), shown)
        item = self.store(login)
        self.assertEqual(self.resolve(item.uuid, "username"), "u1")
        self.assertEqual(self.resolve(item.uuid, "login2"), "u2")

    def test_every_problem_of_an_edit_is_reported_in_one_refusal(self):
        # A Login item with a hidden second username and a legacy-form
        # passkey that needs the legacy website; the edit removes the
        # username, empties the websites and repeats a tag.
        item = self.store({"category": "001", "overview": {
            "title": "All at once", "tags": ["t"],
            "URLs": [{"u": "https://a.example", "l": "", "m": "default"}],
            "url": "https://rp.example/in", "passkeyId": "AAEC"}, "details": {"fields": [
                {"value": "u1", "id": "login", "designation": "username"},
                {"value": "u2", "id": "login2", "designation": "username"},
                {"value": "pw", "designation": "password"}]}})
        before = self.stored(item)
        edited = self.get(item)
        edited["fields"].remove(self.field(edited, "username"))
        edited["websites"].clear()
        edited["tags"].append("t")
        with self.assertRaises(CallFailed) as failure:
            self.call("ItemsPut", item=edited)
        self.assertEqual(failure.exception.message, end_to_end.INVALID_INPUT + "; ".join([
            "tags list contains duplicate tags(s)",
            f"cannot remove the username of item {item.uuid}: the item holds another username "
            "that it does not show, which would take the removed one's place. Change the "
            "username instead of removing it.",
            f"cannot remove the websites of item {item.uuid}: the item holds another website "
            "that it does not show (the address its passkey belongs to), which would take the "
            "removed ones' place. Change the websites instead of removing them all."]))
        self.assertEqual(self.stored(item), before)

    def test_fields_sharing_an_id_keep_their_own_stored_entries(self):
        # Twins another client stored, each with a field attribute and a key
        # this library does not know; the edit gives one its twin's value.
        first = {"t": "T", "n": "x", "k": "string", "v": "1", "a": {"guarded": "yes"}, "own": 1}
        second = {"t": "T", "n": "x", "k": "string", "v": "2", "own": 2}
        layouts = {
            "two sections": [{"name": "s", "title": "S", "fields": [first]},
                             {"name": "r", "title": "R", "fields": [second]}],
            "one section": [{"name": "s", "title": "S", "fields": [first, second]}],
        }
        for layout, sections in layouts.items():
            for edited_index, value in ((0, "2"), (1, "1")):
                with self.subTest(layout, edited=edited_index):
                    item = self.store({"category": "003", "overview": {"title": "Twins"},
                                       "details": {"sections": sections}})
                    edited = self.get(item)
                    edited["fields"][edited_index]["value"] = value
                    self.call("ItemsPut", item=edited)
                    fields = [field for section in self.stored(item)["details"]["sections"]
                              for field in section["fields"]]
                    expected = [dict(first), dict(second)]
                    expected[edited_index]["v"] = value
                    self.assertEqual(fields, expected)

    def test_twins_keep_their_own_stored_entries_through_every_edit(self):
        # Fields sharing an id as another client stored them, each with its
        # own stored kind, attribute and unknown key; after each edit the
        # stored record must hold every entry with its own data.
        def entry(title, value, key, kind="string", id_="x", **extra):
            return dict({"t": title, "n": id_, "k": kind, "v": value, key: 1}, **extra)

        guarded = {"a": {"guarded": "yes"}}
        same = [entry("T", "1", "first", **guarded), entry("T", "2", "second")]
        titled = [entry("TA", "va", "first", **guarded), entry("TB", "vb", "second")]
        gender = [entry("T", "male", "first", kind="gender", **guarded), entry("T", "plain", "second")]
        nameless = [entry("T", "1", "first", id_="", **guarded), entry("T", "2", "second", id_="")]
        codes = [entry("code", f"otpauth://totp/a?secret={TOTP_SECRET}", "first", kind="concealed",
                       id_="TOTP_x", **guarded),
                 entry("code", "otpauth://totp/b?secret=JBSWY3DPEHPK3PXQ", "second",
                       kind="concealed", id_="TOTP_x")]
        mixed = [entry("TA", "va", "first", **guarded), entry("TB", "vb", "second", kind="concealed")]
        # Alike in title and type (the first a gender field shown as text).
        three = [entry("T", "male", "first", kind="gender", **guarded), entry("T", "2", "second"),
                 entry("T", "3", "third")]
        four = three + [entry("T", "4", "fourth", **guarded)]
        five = four + [entry("T", "5", "fifth")]

        def one(fields):
            return [{"name": "s", "title": "S", "fields": fields}]

        def two(first, second):
            return [{"name": "s", "title": "S", "fields": first},
                    {"name": "r", "title": "R", "fields": second}]

        def reverse(item):
            item["fields"].reverse()

        def swap_sections(item):
            for field in item["fields"]:
                field["sectionId"] = {"s": "r", "r": "s"}[field["sectionId"]]

        def remove_first_add_new(item):
            new = dict(item["fields"][0], title="TN", value="vn")
            item["fields"][:] = [item["fields"][1], new]

        def remove_first_retype_second(item):
            del item["fields"][0]
            item["fields"][0]["fieldType"] = "Text"

        def set_values(*values):
            def edit(item):
                for field, value in zip(item["fields"], values):
                    field["value"] = value
            return edit

        def move_first_after_changed_second(item):
            first, second = item["fields"]
            first["sectionId"] = "r"
            second["value"] = "3"
            item["fields"][:] = [second, first]
            item["sections"] = [section for section in item["sections"] if section["id"] == "r"]

        def changed(field, **values):
            return dict(field, **values)

        def keep(*kept, **values):
            """The fields at the indices `kept`, in that order; a field named
            in `values` ("f<index>") gets that value."""
            def edit(item):
                item["fields"][:] = [dict(item["fields"][i]) for i in kept]
                for field, i in zip(item["fields"], kept):
                    if f"f{i}" in values:
                        field["value"] = values[f"f{i}"]
            return edit

        note = ("003", {"title": "Twins"})
        passkey = ("001", {"title": "Passkey twins", "passkeyId": "AAEC",
                           "URLs": [{"u": "https://a.example", "l": "", "m": "default"}],
                           "url": "https://rp.example/in"})
        cases = [
            ("swapped, same title and type", note, one(same), reverse, one(same[::-1])),
            ("swapped, different titles", note, one(titled), reverse, one(titled[::-1])),
            ("a gender field and a text field swapped", note, one(gender), reverse,
             one(gender[::-1])),
            ("empty-id twins swapped", note, one(nameless), reverse, one(nameless[::-1])),
            ("one-time-password twins swapped", note, one(codes), reverse, one(codes[::-1])),
            ("swapped between two sections", note, two(same[:1], same[1:]), swap_sections,
             two(same[1:], same[:1])),
            ("the first removed, a new one added after the second", note, one(titled),
             remove_first_add_new,
             one([titled[1], changed(titled[0], t="TN", v="vn")])),
            ("the first removed, the second's type changed", note, one(mixed),
             remove_first_retype_second, one([changed(mixed[1], k="string")])),
            ("both given new values", note, one(same), set_values("4", "3"),
             one([changed(same[0], v="4"), changed(same[1], v="3")])),
            ("the first given the second's value, the second a new one", note, one(same),
             set_values("2", "3"), one([same[1], changed(same[0], v="3")])),
            ("the first moved after its changed twin", note, two(same[:1], same[1:]),
             move_first_after_changed_second, [{"name": "r", "title": "R", "fields": [
                 changed(same[1], v="3"), same[0]]}]),
            ("a Login with a passkey: swapped", passkey, one(same), reverse, one(same[::-1])),
            ("a Login with a passkey: the first removed, a new one added", passkey, one(titled),
             remove_first_add_new, one([titled[1], changed(titled[0], t="TN", v="vn")])),
            # The twins the edit kept in their order tell which stored twin a
            # changed one is: it stands between the same kept twins.
            ("three alike: the first removed, the third changed", note, one(three),
             keep(1, 2, f2="c"), one([three[1], changed(three[2], v="c")])),
            ("four alike: the first removed, the third and fourth changed", note, one(four),
             keep(1, 2, 3, f2="c", f3="d"),
             one([four[1], changed(four[2], v="c"), changed(four[3], v="d")])),
            ("five alike: the first removed, the two between kept ones changed", note, one(five),
             keep(1, 2, 3, 4, f2="c", f3="d"),
             one([five[1], changed(five[2], v="c"), changed(five[3], v="d"), five[4]])),
            # Where nothing tells them apart, position decides: the field
            # left between two kept twins takes the first stored twin of the
            # gap, and a lone changed twin the first stored twin.
            ("four alike: the second removed or the third (nothing tells), the other changed",
             note, one(four), keep(0, 2, 3, f2="c"),
             one([four[0], changed(four[1], v="c"), four[3]])),
            ("two alike: the first removed, the second changed (nothing tells)", note, one(same),
             keep(1, f1="5"), one([changed(same[0], v="5")])),
        ]
        cases += self.twins_in_place_whatever_else_changes(entry, changed, note)
        cases += self.twins_by_resemblance_then_order(entry, changed, note)
        for name, (category, overview), sections, edit, expected in cases:
            with self.subTest(name):
                item = self.store({"category": category, "overview": overview,
                                   "details": {"sections": sections}})
                edited = without_codes(self.get(item))
                edit(edited)
                answer = json.loads(self.call("ItemsPut", item=edited))
                self.assertEqual(without_codes(answer), without_codes(self.get(item)))
                self.assertEqual(self.stored(item)["details"]["sections"], expected)

    @staticmethod
    def twins_in_place_whatever_else_changes(entry, changed, note):
        """Rows in which twins alike in title and type are changed where they
        stand while the edit removes, moves or reorders elsewhere: each keeps
        its own entry."""
        a = entry("T", "1", "ka", kind="gender", a={"guarded": "a"})
        b = entry("T", "2", "kb", a={"guarded": "b"})
        c = entry("T", "3", "kc", kind="gender")
        d = entry("T", "4", "kd", a={"guarded": "d"})
        e = entry("T", "5", "ke")
        x = entry("T", "6", "kx", a={"guarded": "x"})
        z = entry("T", "7", "kz")
        return [
            ("twins changed in place beside a section that lost one", note,
             sections(("s1", [a, c]), ("s2", [d, e])),
             edit_of(keep_fields("1", "4", "5"), set_value("4", "d"), set_value("5", "e")),
             sections(("s1", [a]), ("s2", [changed(d, v="d"), changed(e, v="e")]))),
            ("twins changed in place, one moved unchanged from another section to their end", note,
             sections(("s1", [a, c]), ("s2", [d, e])),
             edit_of(set_value("4", "d"), set_value("5", "e"), move_to("3", "s2")),
             sections(("s1", [a]), ("s2", [changed(d, v="d"), changed(e, v="e"), c]))),
            ("twins changed in place, the sections listed the other way round", note,
             sections(("s1", [c]), ("s2", [d, e, z])),
             edit_of(reverse_sections, set_value("3", "c"), set_value("4", "d"),
                     set_value("5", "e")),
             sections(("s2", [changed(d, v="d"), changed(e, v="e"), z]), ("s1", [changed(c, v="c")]))),
            ("a changed twin shows another's old value: the twins after them keep theirs", note,
             sections(("s", [a, b, c, d])),
             edit_of(set_value("2", "2x"), set_value("1", "2"), set_value("3", "3x"),
                     set_value("4", "4x")),
             sections(("s", [b, changed(a, v="2x"), changed(c, v="3x"), changed(d, v="4x")]))),
            ("a twin moved unchanged to another section, the twins after it changed", note,
             sections(("s1", [a, b, c, d]), ("s2", [x])),
             edit_of(move_to("2", "s2"), set_value("3", "c"), set_value("4", "d")),
             sections(("s1", [a, changed(c, v="c"), changed(d, v="d")]), ("s2", [x, b]))),
        ]

    @staticmethod
    def twins_by_resemblance_then_order(entry, changed, note):
        """Rows in which a twin resembles its own entry more than anything
        else does (resemblance decides, whatever the order), and rows with a
        look-alike, a changed twin showing exactly another twin's old title,
        type and value: it takes that twin's entry and moves no one else."""
        a, b, c, d = (entry("T", value, key, kind=kind, a={"guarded": key})
                      for value, key, kind in (("v1", "ka", "gender"), ("v2", "kb", "string"),
                                               ("v3", "kc", "gender"), ("v4", "kd", "string")))
        return [
            # Retitled, type and value kept: B is still B. Nothing tells
            # whether A or C went; C's field takes the first left.
            ("retitled twins after a removed one", note, sections(("s", [a, b, c])),
             edit_of(keep_fields("v2", "v3"), set_field("v2", title="U"),
                     set_field("v3", title="W", value="v9")),
             sections(("s", [changed(b, t="U"), changed(a, t="W", v="v9")]))),
            ("listed the other way round, both retitled, one given a value", note,
             sections(("s", [entry("T", "v5", "ka"), entry("T", "v1", "kb", kind="gender")])),
             edit_of(reverse_fields, set_field("v1", title="T2"),
                     set_field("v5", title="T9", value="v2")),
             sections(("s", [entry("T2", "v1", "kb", kind="gender"),
                             entry("T9", "v2", "ka")]))),
            ("moved to another section before a twin changed there, and retyped", note,
             sections(("s1", [entry("T", "v6", "ka", kind="concealed"), entry("T", "v4", "kb")]),
                      ("s2", [entry("T", "v3", "kc", kind="concealed")])),
             edit_of(move_to("v6", "s2", first=True), set_field("v6", fieldType="Phone"),
                     set_value("v3", "v2")),
             sections(("s1", [entry("T", "v4", "kb")]),
                      ("s2", [entry("T", "v6", "ka", kind="phone"),
                              entry("T", "v2", "kc", kind="concealed")]))),
            ("listed the other way round, one retitled, the other given a value", note,
             sections(("s", [entry("T3", "v2", "ka", kind="concealed"),
                             entry("T3", "v2", "kb", kind="phone"),
                             entry("T1", "v1", "kc", kind="URL"),
                             entry("T2", "v3", "kd", kind="phone")])),
             edit_of(swap_fields(0, 1), set_field_at(1, title="T9"), set_field_at(0, value="v3")),
             sections(("s", [entry("T3", "v3", "kb", kind="phone"),
                             entry("T9", "v2", "ka", kind="concealed"),
                             entry("T1", "v1", "kc", kind="URL"),
                             entry("T2", "v3", "kd", kind="phone")]))),
            ("moved in between two twins and changed, one of them retitled", note,
             sections(("s1", [a, b]), ("s2", [entry("W", "v9", "km", kind="gender")])),
             edit_of(set_value("v1", "v1x"), move_to("v9", "s1", before="v2"),
                     set_value("v9", "v9x"), set_field("v2", title="U")),
             sections(("s1", [changed(a, v="v1x"), entry("W", "v9x", "km", kind="gender"),
                              changed(b, t="U")])) + [{"name": "s2", "title": "S2"}]),
            # Look-alikes.
            ("the last twin given the second's old value", note, sections(("s", [a, b, c, d])),
             edit_of(set_value("v1", "1x"), set_value("v2", "2x"), set_value("v3", "3x"),
                     set_value("v4", "v2")),
             sections(("s", [changed(a, v="1x"), changed(d, v="2x"), changed(c, v="3x"), b]))),
            ("a twin given the old value of a twin in another section", note,
             sections(("s1", [entry("T", "v2", "kx", kind="gender")]),
                      ("s2", [entry("T", "v6", "kd", a={"guarded": "d"}), entry("T", "v5", "kp"),
                              entry("T", "v7", "kq", kind="gender")])),
             edit_of(set_value("v2", "v2x"), set_value("v6", "v2"), set_value("v5", "v5x"),
                     set_value("v7", "v7x")),
             sections(("s1", [entry("T", "v2x", "kd", a={"guarded": "d"})]),
                      ("s2", [entry("T", "v2", "kx", kind="gender"), entry("T", "v5x", "kp"),
                              entry("T", "v7x", "kq", kind="gender")]))),
            ("a twin given the old value of a twin in another section, alike twins unchanged",
             note,
             sections(("s1", [entry("T", "v2", "kx", kind="gender")]),
                      ("s2", [entry("T", "v6", "kd", a={"guarded": "d"}), entry("T", "v5", "kp"),
                              entry("T", "v5", "kq", kind="gender")])),
             edit_of(set_value("v2", "v2x"), set_value("v6", "v2")),
             sections(("s1", [entry("T", "v2x", "kd", a={"guarded": "d"})]),
                      ("s2", [entry("T", "v2", "kx", kind="gender"), entry("T", "v5", "kp"),
                              entry("T", "v5", "kq", kind="gender")]))),
            ("a twin retyped to look like another, that one retitled, twins alike unchanged", note,
             sections(("s", [entry("T", "v3", "ka", kind="concealed"), entry("T", "v2", "kb"),
                             entry("T", "v3", "kd", kind="concealed", a={"guarded": "d"}),
                             entry("T", "v3", "kz", kind="URL")])),
             edit_of(set_field_at(0, fieldType="Url"), set_field_at(3, title="T1")),
             sections(("s", [entry("T", "v3", "kz", kind="URL"), entry("T", "v2", "kb"),
                             entry("T", "v3", "kd", kind="concealed", a={"guarded": "d"}),
                             entry("T1", "v3", "ka", kind="URL")]))),
            ("six twins changed in place, the last given the first's old value", note,
             sections(("s", [entry("T", value, f"k{n}", kind=("gender", "string")[n % 2])
                             for n, value in enumerate(("v2", "v6", "v6", "v1", "v5", "v5"))])),
             edit_of(*(set_field_at(n, value=value)
                       for n, value in enumerate(("a", "b", "c", "d", "e", "v2")))),
             sections(("s", [entry("T", "a", "k5", kind="string")] +
                      [entry("T", value, f"k{n}", kind=("gender", "string")[n % 2])
                       for n, value in enumerate("bcde", start=1)] +
                      [entry("T", "v2", "k0", kind="gender")]))),
        ]

    def test_random_edits_of_twins_keep_each_field_on_its_own_entry(self):
        # A host that knows which stored entry each field it sends came from
        # edits items of twins at random (see twin_edit_host); seeded, so a
        # failure repeats.
        cases = int(os.environ.get("ZQ_TWIN_EDIT_CASES", "3000"))
        totals = {name: [0, 0] for name in twin_edit_host.CLASSES + ("any",)}
        sent = 0
        for case in range(cases):
            random = Random(f"twins {case}")
            sections = twin_edit_host.stored_sections(random)
            item = self.store({"category": "003", "overview": {"title": "Twins"},
                               "details": {"sections": sections}})
            read = without_codes(self.get(item))
            edited, origins = twin_edit_host.edit(
                random, read, twin_edit_host.origins_as_read(read, sections))
            with self.subTest(case=case, stored=sections, sent=edited):
                self.call("ItemsPut", item=edited)
                after = self.stored(item)["details"].get("sections", [])
                counts = twin_edit_host.check(self, edited, origins, sections, after)
                sent += counts.pop("sent")
                for name, (judged, changed) in counts.items():
                    totals[name][0] += judged
                    totals[name][1] += changed
        # Every class must judge changed fields, which only resemblance or
        # place tells; look-alikes must be met often enough to test what
        # stands around them.
        self.assertGreater(totals["any"][1], cases // 4, totals)
        for name in ("resemblance", "in place", "gap"):
            self.assertGreater(totals[name][1], cases // 10, (name, totals))
        self.assertGreater(totals["around a look-alike"][1], cases // 50, totals)
        print(f"\n{cases} random edits of twins, {sent} fields sent from a stored entry; "
              "judged (of them changed): " +
              ", ".join(f"{name} {totals[name][0]} ({totals[name][1]})"
                        for name in twin_edit_host.CLASSES + ("any",)), file=sys.stderr)

    def field(self, item, id_):
        [field] = [f for f in item["fields"] if f["id"] == id_ and f["sectionId"] is None]
        return field

    def test_values_another_client_stored_pass_an_update_as_they_are(self):
        # Tags and ids the host could not add, as another client wrote them.
        overview = (b'{"title":"Caf\\u00e9","tags":["caf\\u00e9","x\\ud800y","","dup","dup"],'
                    b'"URLs":[{"u":"https://a.example","l":"","m":"default"}]}')
        details = json.dumps({"fields": [{"value": "me", "designation": "username"}], "sections": [
            {"name": "s/1", "title": "S", "fields": [
                {"t": "a", "n": "id/a", "k": "string", "v": "1"},
                {"t": "b", "n": "same", "k": "string", "v": "2"},
                {"t": "c", "n": "same", "k": "concealed", "v": "3"}]}]}).encode()
        item = end_to_end.service.create_item(self.account, self.vault, "", category="001",
                                              overview=overview, details=details)
        read = self.get(item)
        self.assertEqual(read["tags"], ["caf\u00e9", "x\ufffdy", "", "dup", "dup"])

        # Put back unchanged: stored as it was.
        before = self.stored(item)
        answer = json.loads(self.call("ItemsPut", item=read))
        self.assertSameDocuments(self.stored(item), before)
        # A title fixed: the tags stay as written, lone surrogate escape too.
        answer["title"] = "Café"
        answer = json.loads(self.call("ItemsPut", item=answer))
        overview_text = end_to_end.service.read_item_texts(self.account, self.vault, item)[0]
        self.assertIn(b'"x\\ud800y"', overview_text)
        self.assertEqual(self.stored(item)["overview"]["title"], "Café")
        # A tag added: the kept ones stay as written.
        answer["tags"].append("new")
        answer = json.loads(self.call("ItemsPut", item=answer))
        overview_text = end_to_end.service.read_item_texts(self.account, self.vault, item)[0]
        self.assertIn(b'"x\\ud800y"', overview_text)
        self.assertEqual(answer["tags"], ["caf\u00e9", "x\ufffdy", "", "dup", "dup", "new"])
        self.assertEqual(self.get(item), answer)

        # What the host adds is checked as for a new item.
        refused = [
            (lambda i: i["tags"].append("th\u00e9"), "tags list contains non-ascii characters"),
            (lambda i: i["tags"].append("dup"), "tags list contains duplicate tags(s)"),
            (lambda i: i["fields"].append({
                "id": "new/id", "title": "n", "sectionId": "s/1", "fieldType": "Text",
                "value": "v", "details": None}),
             "field id 'new/id' must contain only alphanumeric characters or -, _, . and the "
             "whitespace character"),
        ]
        for edit, message in refused:
            with self.subTest(message):
                before = self.stored(item)
                edited = copy.deepcopy(answer)
                edit(edited)
                with self.assertRaises(CallFailed) as failure:
                    self.call("ItemsPut", item=edited)
                self.assertEqual(failure.exception.message, end_to_end.INVALID_INPUT + message)
                self.assertEqual(self.stored(item), before)

    def test_writes_keep_the_records_file_references(self):
        references = [{"fileId": "file1", "signature": "sig1"}, {"fileId": "file2", "signature": "sig2"}]
        entry = {"category": "001", "overview": {"title": "With files"}, "details": {
            "fields": [{"value": "me", "designation": "username"}]}}
        item = self.store(entry, file_references=references)
        edited = self.get(item)
        edited["title"] = "With files (edited)"
        self.call("ItemsPut", item=edited)
        after_put = self.stored(item)
        self.assertEqual(after_put["overview"]["title"], "With files (edited)")
        self.assertEqual(after_put["fileReferences"], references)
        self.call("ItemsDelete", vault_id=self.vault.uuid, item_id=item.uuid)
        after_delete = self.stored(item)
        self.assertEqual((after_delete["trashed"], after_delete["fileReferences"]), ("D", references))

        params = {"category": "Login", "vaultId": self.vault.uuid, "title": "New", "fields": []}
        created = json.loads(self.call("ItemsCreate", params=params))
        self.assertNotIn("fileReferences", self.stored(created["id"]))

    def test_creates_are_checked_as_stored(self):
        section = [{"id": "s", "title": "S"}]
        refused = [
            ({"category": "Login", "tags": ["a/b", "a\\b"]}, "tags list contains duplicate tags(s)"),
            ({"category": "Password", "sections": section,
              "fields": [{"id": "password", "title": "pw", "sectionId": "s", "fieldType": "Concealed",
                          "value": "x", "details": None}]},
             "not every assigned field id was unique within the item"),
        ]
        for params, message in refused:
            with self.subTest(message):
                items_before = len(self.vault.items)
                with self.assertRaises(CallFailed) as failure:
                    self.call("ItemsCreate", params=dict(
                        {"vaultId": self.vault.uuid, "title": "T", "fields": []}, **params))
                self.assertIn(message, failure.exception.message)
                self.assertEqual(len(self.vault.items), items_before)

        # What a create answers is what a read gives, and it can be put back.
        created = json.loads(self.call("ItemsCreate", params={
            "category": "Login", "vaultId": self.vault.uuid, "title": "T", "tags": ["a\\b", "c"],
            "websites": [{"url": "https://a.example", "label": "", "autofillBehavior": "Never"}],
            "fields": [{"id": "password", "title": "password", "sectionId": None,
                        "fieldType": "Concealed", "value": "s3cret-Pass", "details": None}]}))
        self.assertEqual(created["tags"], ["a/b", "c"])
        read = json.loads(self.call("ItemsGet", vault_id=self.vault.uuid, item_id=created["id"]))
        self.assertEqual(read, created)
        self.call("ItemsPut", item=read)
        # The overview's keys stand in the order every client writes them.
        overview = self.stored(created["id"])["overview"]
        self.assertEqual(list(overview), ["title", "URLs", "ps", "pbe", "pgrng", "tags"])


if __name__ == "__main__":
    unittest.main()
