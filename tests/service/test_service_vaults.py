import copy
import json
import unittest

import mini_client
import zq_service_keys as keys
import zq_service_vaults as vaults
from test_service_signin import ITERATIONS, ServiceTestCase

KEYSET_KEYS = ["uuid", "encryptedBy", "sn", "encPriKey", "encSymKey", "pubKey", "encSPriKey", "spubKey"]
VAULT_KEYS = ["uuid", "type", "createdAt", "updatedAt", "attrVersion", "contentVersion", "encAttrs",
              "activeItemCount", "accessorsVersion"]
ALL_ATTRS = "attrs=combined-access,accessor-previews,accessors"


def public_numbers(jwk):
    return mini_client._number(jwk["n"]), mini_client._number(jwk["e"])


class KeysetFixtureTest(unittest.TestCase):
    def test_chains_open_from_the_master_unlock_key(self):
        muk = bytes(range(32))
        muk_jwk = {"kty": "oct", "kid": "mp", "alg": "A256GCM", "k": mini_client.unpadded_b64url(muk)}
        cases = [
            ("one keyset without signing keys", dict(count=1, signing=False)),
            ("three keysets, both OAEP variants", dict(count=3, rsa_algs=("RSA-OAEP-256", "RSA-OAEP"))),
        ]
        for name, options in cases:
            with self.subTest(name):
                made = keys.make_keysets(**options)
                records = keys.keyset_records(made, muk)
                opened = mini_client.open_keysets(muk_jwk, list(reversed(records)))
                self.assertEqual(list(opened), [k.uuid for k in made])
                expected_keys = KEYSET_KEYS if options.get("signing", True) else KEYSET_KEYS[:6]
                for index, record in enumerate(records):
                    self.assertEqual(list(record), expected_keys)
                    self.assertEqual(record["sn"], index + 1)
                    parent = "mp" if index == 0 else records[index - 1]["uuid"]
                    self.assertEqual(record["encryptedBy"], parent)
                    self.assertEqual(record["encSymKey"]["kid"], parent)
                    parent_alg = "A256GCM" if index == 0 else made[index - 1].rsa_alg
                    self.assertEqual(record["encSymKey"]["enc"], parent_alg)
                    if index:
                        self.assertNotIn("iv", record["encSymKey"])
                    key = opened[record["uuid"]]
                    self.assertEqual(key.alg, options.get("rsa_algs", ("RSA-OAEP",))[index % 2])
                    self.assertEqual(record["pubKey"]["alg"], key.alg)
                    public = key.rsa_key.public_key().public_numbers()
                    self.assertEqual(public_numbers(record["pubKey"]), (public.n, public.e))
                    if "spubKey" in record:
                        point = key.signing_key.public_key().public_numbers()
                        self.assertEqual((mini_client._number(record["spubKey"]["x"]),
                                          mini_client._number(record["spubKey"]["y"])), (point.x, point.y))

    def test_wrapped_vault_key_opens_with_either_oaep_variant(self):
        made = keys.make_keysets(2, signing=False)
        opened = {k.uuid: mini_client.OpenKeyset(k.sym_key, k.rsa_private_jwk(), None) for k in made}
        for keyset in made:
            with self.subTest(keyset.rsa_alg):
                wrapped = keyset.wrap(keys.json_bytes(keys.symmetric_jwk("vaultkey", b"k" * 32)))
                self.assertEqual((wrapped["kid"], wrapped["enc"]), (keyset.uuid, keyset.rsa_alg))
                self.assertEqual(mini_client.unwrap_vault_key(opened, wrapped), ("vaultkey", b"k" * 32))


class VaultServiceTestCase(ServiceTestCase):
    """Two accounts with keysets on one service for all vault tests."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.account = cls.service.create_account(iterations=ITERATIONS, keysets=2)
        cls.other = cls.service.create_account(iterations=ITERATIONS, keysets=1)

    def vault_client(self, account=None, **token_options):
        client = mini_client.MiniClient(self.service.token(account or self.account, "http", **token_options))
        client.sign_in()
        return mini_client.VaultClient(client)


class VaultRouteTest(VaultServiceTestCase):
    def test_keysets_route_serves_the_accounts_keysets_for_both_token_forms(self):
        for muk_form in ("jwk", "cli"):
            with self.subTest(muk_form):
                vault_client = self.vault_client(muk_form=muk_form)
                self.assertEqual(vault_client.keysets["version"], 1)
                self.assertEqual(list(vault_client.opened), [k.uuid for k in self.service.keysets_of(self.account)])

    def test_keysets_set_by_a_test_are_served_as_they_are(self):
        account = self.service.create_account(iterations=ITERATIONS, keysets=0)
        account.keysets = [{"uuid": "odd"}]
        account.extra["keysets_version"] = 7
        client = mini_client.MiniClient(self.service.token(account, "http"))
        client.sign_in()
        answer = client.authed("GET", "/api/v2/account/keysets")
        self.assertEqual(json.loads(answer.plaintext), {"version": 7, "keysets": [{"uuid": "odd"}]})

    def test_vault_metadata_carries_what_the_query_asks_for(self):
        vault = self.service.create_vault(self.account, "Work", "work things")
        vault_client = self.vault_client()
        cases = [
            ("", []),
            ("attrs=combined-access", ["combinedAccess"]),
            ("attrs=combined-access%2Caccessor-previews", ["combinedAccess", "accessorsPreviews"]),
            (ALL_ATTRS, ["combinedAccess", "accessorsPreviews", "access"]),
        ]
        for query, parts in cases:
            with self.subTest(query=query):
                record = vault_client.get(f"/api/v3/vault/{vault.uuid}", query)
                self.assertEqual(list(record), VAULT_KEYS + parts)
        record = vault_client.metadata(vault.uuid)
        last_keyset = self.service.keysets_of(self.account)[-1]
        access = record["combinedAccess"]
        self.assertEqual(list(access), ["accessorType", "accessorUuid", "accessVersion", "acl", "leaseTimeout",
                                        "vaultKeySN", "encVaultKey"])
        self.assertEqual((access["accessorType"], access["accessorUuid"]), ("user", self.account.user_uuid))
        self.assertEqual((access["encVaultKey"]["kid"], access["encVaultKey"]["enc"]),
                         (last_keyset.uuid, last_keyset.rsa_alg))
        self.assertEqual(record["access"][0]["encryptedBy"], last_keyset.uuid)
        self.assertEqual(record["accessorsPreviews"]["users"][0]["email"], self.account.email)
        kid, key = vault_client.vault_key(vault.uuid)
        self.assertEqual(kid, vault.key_id)
        attributes = json.loads(mini_client.open_aes(key, kid, record["encAttrs"]))
        self.assertEqual(attributes, {"uuid": vault.uuid, "name": "Work", "desc": "work things", "type": "U"})
        self.assertEqual((record["contentVersion"], record["activeItemCount"]), (1, 0))

    def test_vault_key_wrapped_for_each_keyset(self):
        vault_client = self.vault_client()
        for index, keyset in enumerate(self.service.keysets_of(self.account)):
            with self.subTest(keyset.rsa_alg):
                vault = self.service.create_vault(self.account, f"keyset {index}", keyset=index)
                envelope = vault_client.metadata(vault.uuid)["combinedAccess"]["encVaultKey"]
                self.assertEqual((envelope["kid"], envelope["enc"]), (keyset.uuid, keyset.rsa_alg))
                self.assertEqual(vault_client.vault_key(vault.uuid), (vault.key_id, vault.key))

    def test_vault_list_holds_the_accounts_vaults_only(self):
        first = self.service.create_vault(self.account, "listed first")
        second = self.service.create_vault(self.account, "listed second")
        foreign = self.service.create_vault(self.other, "someone else's")
        vault_client = self.vault_client()
        listed = vault_client.get("/api/v1/vaults", "attrs=combined-access")
        uuids = [v["uuid"] for v in listed]
        self.assertLess(uuids.index(first.uuid), uuids.index(second.uuid))
        self.assertNotIn(foreign.uuid, uuids)
        self.assertTrue(all(list(v) == VAULT_KEYS + ["combinedAccess"] for v in listed))
        self.assertTrue(all(list(v) == VAULT_KEYS for v in vault_client.get("/api/v1/vaults")))
        for record in listed:
            kid, key = mini_client.unwrap_vault_key(vault_client.opened, record["combinedAccess"]["encVaultKey"])
            self.assertEqual(json.loads(mini_client.open_aes(key, kid, record["encAttrs"]))["uuid"], record["uuid"])

    def test_access_refusals(self):
        own = self.service.create_vault(self.account, "own")
        item = self.service.create_item(self.account, own, "item")
        foreign = self.service.create_vault(self.other, "foreign")
        client = self.vault_client().client
        paths = [
            ("GET", "/api/v3/vault/{}"),
            ("GET", "/api/v1/vault/{}/items/overviews"),
            ("GET", "/api/v1/vault/{}/item/" + item.uuid),
            ("PATCH", "/api/v3/vault/{}/1/items"),
        ]
        for method, path in paths:
            for vault_uuid, status in (("nosuchvault", 404), (foreign.uuid, 403)):
                with self.subTest(path=path, status=status):
                    record = [] if method == "PATCH" else None
                    self.assertEqual(client.authed(method, path.format(vault_uuid), record).status, status)
        self.assertEqual(client.authed("GET", f"/api/v1/vault/{own.uuid}/item/nosuchitem").status, 404)
        self.service.share_vault(foreign, self.account)
        self.assertEqual(client.authed("GET", f"/api/v3/vault/{foreign.uuid}").status, 200)


class ItemRouteTest(VaultServiceTestCase):
    def test_item_documents_as_stored(self):
        vault = self.service.create_vault(self.account, "items")
        item = self.service.create_item(
            self.account, vault, "Mail", username="me", password="secret", notes="n",
            urls=["https://a.example", {"url": "https://b.example", "label": "b", "mode": "host"}], tags=["t"],
            sections=[{"id": "s1", "title": "More", "fields": [
                {"id": "otp", "title": "code", "type": "totp", "value": "JBSWY3DPEHPK3PXP"},
                {"id": "TOTP_x", "title": "kept", "type": "totp", "value": ""},
                {"id": "pin", "type": "concealed", "value": "1", "a": {"guarded": "yes"}},
            ]}],
            overview_extra={"ainfo": "me"}, favorite=True,
        )
        record, overview, details = self.vault_client().item(vault.uuid, item.uuid)
        self.assertEqual(list(record), ["uuid", "createdAt", "updatedAt", "trashed", "templateUuid", "faveIndex",
                                        "changerUuid", "itemVersion", "encOverview", "encDetails"])
        self.assertEqual((record["trashed"], record["templateUuid"], record["faveIndex"], record["itemVersion"]),
                         ("N", "001", 1000, 1))
        self.assertEqual(overview, {
            "title": "Mail",
            "URLs": [{"u": "https://a.example", "l": "", "m": "default"}, {"u": "https://b.example", "l": "b",
                                                                          "m": "host"}],
            "tags": ["t"], "ainfo": "me"})
        self.assertEqual(details, {
            "notesPlain": "n",
            "fields": [
                {"value": "me", "id": "username", "name": "username", "type": "T", "designation": "username"},
                {"value": "secret", "id": "password", "name": "password", "type": "P", "designation": "password"}],
            "sections": [{"name": "s1", "title": "More", "fields": [
                {"t": "code", "n": "TOTP_otp", "k": "concealed", "v": "JBSWY3DPEHPK3PXP"},
                {"t": "kept", "n": "TOTP_x", "k": "concealed"},
                {"t": "pin", "n": "pin", "k": "concealed", "v": "1", "a": {"guarded": "yes"}}]}]})
        clear = self.service.read_item(self.account, vault, item)
        self.assertEqual((clear["overview"], clear["details"]), (overview, details))

    def test_password_item_and_documents_given_whole(self):
        vault = self.service.create_vault(self.account, "whole")
        password = self.service.create_item(self.account, vault, "pw", category=vaults.PASSWORD, password="x")
        given = self.service.create_item(self.account, vault, "ignored", overview={"title": "T", "zz": [1]},
                                         details={"unknown": {"a": None}})
        vault_client = self.vault_client()
        _, overview, details = vault_client.item(vault.uuid, password.uuid)
        self.assertEqual((overview, details), ({"title": "pw"}, {"password": "x"}))
        _, overview, details = vault_client.item(vault.uuid, given.uuid)
        self.assertEqual((overview, details), ({"title": "T", "zz": [1]}, {"unknown": {"a": None}}))

    def test_documents_given_as_text_are_sealed_as_they_are(self):
        vault = self.service.create_vault(self.account, "texts")
        overview = b'{"title":"a\\ud800","x":' + b"[" * 200 + b"]" * 200 + b"}"
        details = b'{ "notesPlain" : "\\udc00" }'
        item = self.service.create_item(self.account, vault, "ignored", overview=overview,
                                        details=details)
        self.assertEqual(self.service.read_item_texts(self.account, vault, item), (overview, details))
        _, opened_overview, opened_details = self.vault_client().item(vault.uuid, item.uuid)
        self.assertEqual((opened_overview["title"], opened_details), ("a\ud800", {"notesPlain": "\udc00"}))

    def test_overviews_list_active_and_trashed_items_and_name_the_deleted(self):
        vault = self.service.create_vault(self.account, "states")
        made = {state: self.service.create_item(self.account, vault, state, state=state) for state in "NYD"}
        answer = self.vault_client().get(f"/api/v1/vault/{vault.uuid}/items/overviews")
        self.assertEqual(list(answer), ["contentVersion", "batchComplete", "deletedItemUuids", "items"])
        self.assertEqual((answer["contentVersion"], answer["batchComplete"]), (vault.content_version, True))
        self.assertEqual(answer["deletedItemUuids"], [made["D"].uuid])
        self.assertEqual([(i["uuid"], i["trashed"]) for i in answer["items"]],
                         [(made["N"].uuid, "N"), (made["Y"].uuid, "Y")])
        self.assertTrue(all("encDetails" not in i for i in answer["items"]))
        record = self.vault_client().get(f"/api/v1/vault/{vault.uuid}/item/{made['D'].uuid}")
        self.assertEqual((record["contentVersion"], record["item"]["trashed"]), (vault.content_version, "D"))
        self.assertEqual(self.vault_client().metadata(vault.uuid)["activeItemCount"], 1)


class PatchTest(VaultServiceTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        client = mini_client.MiniClient(cls.service.token(cls.account, "http"))
        client.sign_in()
        cls.patcher = mini_client.VaultClient(client)

    def setUp(self):
        super().setUp()
        self.vault = self.service.create_vault(self.account, "patched")

    def patch(self, records, content_version=None):
        return self.patcher.patch(self.vault.uuid, records, content_version)

    def record(self, uuid, version, title="t", **options):
        return self.patcher.patch_record(self.vault.uuid, uuid, version, {"title": title}, {"password": "p"},
                                              **options)

    def test_create_update_delete(self):
        uuid = "newitemnewitemnewitemnewit"
        steps = [
            ("create", "first", self.record(uuid, 0, "first", fave_index=1000), 1, "N"),
            ("update", "second", self.record(uuid, 1, "second"), 2, "N"),
            ("delete", "second", self.record(uuid, 2, "second", trashed="D"), 3, "D"),
        ]
        for name, title, record, version, state in steps:
            with self.subTest(name):
                content_version = self.vault.content_version
                answer = self.patch([record])
                self.assertEqual(answer.status, 200)
                self.assertEqual(answer.json_plain, {"contentVersion": content_version + 1,
                                                     "updatedItems": {uuid: version}})
                self.assertEqual(self.service.requests.all()[-1].json, [record])
                clear = self.service.read_item(self.account, self.vault, uuid)
                self.assertEqual((clear["itemVersion"], clear["trashed"], clear["changerUuid"]),
                                 (version, state, self.account.user_uuid))
                self.assertEqual((clear["overview"], clear["details"]), ({"title": title}, {"password": "p"}))
                self.assertEqual((clear["createdAt"], clear["faveIndex"]),
                                 (record["createdAt"], record.get("faveIndex", 0)))
        overviews = self.patcher.get(f"/api/v1/vault/{self.vault.uuid}/items/overviews")
        self.assertEqual((overviews["deletedItemUuids"], overviews["items"]), ([uuid], []))

    def test_versions_that_do_not_match(self):
        existing = self.service.create_item(self.account, self.vault, "existing")
        content_version = self.vault.content_version
        cases = [
            ("stale item version", [self.record(existing.uuid, 5)], {}, {existing.uuid: 104}),
            ("new item with a version", [self.record("brandnew", 3)], {}, {"brandnew": 104}),
            ("one of two refused", [self.record(existing.uuid, 1), self.record("other", 1)],
             {existing.uuid: 2}, {"other": 104}),
        ]
        for name, records, updated, failed in cases:
            with self.subTest(name):
                answer = self.patch(records)
                self.assertEqual(answer.status, 200)
                if updated:
                    content_version += 1
                self.assertEqual(answer.json_plain, {"contentVersion": content_version, "updatedItems": updated,
                                                     "failedItems": failed})
        stale = self.patch([self.record(existing.uuid, 2)], content_version=content_version - 1)
        self.assertEqual(stale.status, 409)
        self.assertIn("content version", self.service.requests.all()[-1].error)
        self.assertEqual(self.service.read_item(self.account, self.vault, existing)["itemVersion"], 2)

    def test_file_references_come_with_the_item_and_stay_as_a_patch_gives_them(self):
        references = [{"fileId": "f1", "signature": "s1"}]
        item = self.service.create_item(self.account, self.vault, "with files", file_references=references)
        record, _, _ = self.patcher.item(self.vault.uuid, item.uuid)
        self.assertEqual(list(record)[-2:], ["encDetails", "fileReferences"])
        self.assertEqual(record["fileReferences"], references)
        without = self.service.create_item(self.account, self.vault, "without")
        self.assertNotIn("fileReferences", self.patcher.item(self.vault.uuid, without.uuid)[0])
        listed = self.patcher.get(f"/api/v1/vault/{self.vault.uuid}/items/overviews")["items"]
        self.assertTrue(all("fileReferences" not in i for i in listed))
        # A patch without them leaves the item without them.
        self.assertEqual(self.patch([self.record(item.uuid, 1)]).status, 200)
        self.assertNotIn("fileReferences", self.patcher.item(self.vault.uuid, item.uuid)[0])

    def test_refused_patches_change_nothing(self):
        existing = self.service.create_item(self.account, self.vault, "existing")
        good = self.record(existing.uuid, 1)
        other_key = mini_client.seal_aes(b"o" * 32, self.vault.key_id, b'{"title":"x"}')

        def edited(**changes):
            record = copy.deepcopy(good)
            for key, value in changes.items():
                if value is None:
                    del record[key]
                else:
                    record[key] = value
            return [record]

        def reordered():
            record = dict(good)
            return [dict([("itemVersion", record.pop("itemVersion"))] + list(record.items()))]

        def sealed_array():
            return [dict(good, encOverview=mini_client.seal_aes(self.vault.key, self.vault.key_id, b"[]"))]

        cases = [
            ("not an array", {"items": [good]}, "array"),
            ("empty array", [], "array"),
            ("same item twice", [good, good], "twice"),
            ("keys out of order", reordered(), "order"),
            ("unknown key", [dict(good, extra=1)], "unknown key extra"),
            ("without trashed", edited(trashed=None), "lacks trashed"),
            ("without encDetails", edited(encDetails=None), "lacks encDetails"),
            ("faveIndex 0 written", [dict(list(good.items())[:4] + [("faveIndex", 0)] + list(good.items())[4:])],
             "faveIndex"),
            ("unknown state letter", edited(trashed="X"), "trashed"),
            ("version as text", edited(itemVersion="1"), "itemVersion"),
            ("time with an offset", edited(createdAt="2026-01-02T03:04:05+01:00"), "createdAt"),
            ("time with a fraction", edited(updatedAt="2026-01-02T03:04:05.5Z"), "updatedAt"),
            ("encryptedBy another key", edited(encryptedBy="other"), "encryptedBy"),
            ("overview under another key", edited(encOverview=other_key), "does not open"),
            ("details name another kid", edited(encDetails=dict(good["encDetails"], kid="x")), "key id"),
            ("overview not an object", sealed_array(), "not a JSON object"),
            ("file references empty", edited(fileReferences=[]), "fileReferences"),
        ]
        content_version = self.vault.content_version
        for name, body, reason in cases:
            with self.subTest(name):
                self.assertEqual(self.patch(body, content_version).status, 400)
                self.assertIn(reason, self.service.requests.all()[-1].error)
        self.assertEqual(self.vault.content_version, content_version)
        self.assertEqual(self.service.read_item(self.account, self.vault, existing)["itemVersion"], 1)
        answer = self.patcher.client.authed("PATCH", f"/api/v3/vault/{self.vault.uuid}/01/items", [good])
        self.assertEqual(answer.status, 400)
        self.assertEqual(self.patch([good]).json_plain["updatedItems"], {existing.uuid: 2})


if __name__ == "__main__":
    unittest.main()
