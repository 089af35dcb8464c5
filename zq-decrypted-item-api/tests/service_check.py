"""End-to-end check of the decrypted item API against the test service.

The C++ tool signs in as a service account over the real HTTP fetcher,
builds the decrypted item client (which fetches the account's keysets) and
runs a list of item commands on it; this script sets up vaults and items
through the service's own Python API, then checks what the tool printed and
what the service stored and recorded.

Usage: service_check.py <tool> <repository root>
"""

import os
import secrets
import string
import sys
import unittest

TOOL = sys.argv[1]
ROOT = sys.argv[2]
sys.path.insert(0, os.path.join(ROOT, "tests", "service"))

from service_test_support import ServiceTestCase  # noqa: E402


def new_item_id() -> str:
    return "".join(secrets.choice(string.ascii_lowercase + string.digits) for _ in range(26))


class DecryptedItemApiAgainstService(ServiceTestCase):
    def run_tool(self, account, *commands, scheme="https") -> list:
        args = [TOOL, self.service.token(account, scheme)] + [str(c) for c in commands]
        lines = self.tool_output(args, timeout=240)
        self.assertEqual(lines[0], "ready", lines)
        return lines[1:]

    def test_read_write_and_resolve_through_a_chain_of_keysets(self):
        account = self.new_account(keysets=2)
        work = self.service.create_vault(account, "Work")
        home = self.service.create_vault(account, "Home", keyset=0)
        mail = self.service.create_item(account, work, "Mail", username="me@example.com",
                                        password="hunter2", notes="keep")
        bank = new_item_id()
        self.service.requests.clear()

        out = self.run_tool(
            account,
            "vaults",
            "list", work.uuid,
            "get", work.uuid, mail.uuid,
            "create", work.uuid, bank, "Bank", "s3cret",
            "get", work.uuid, bank,
            "update", work.uuid, mail.uuid, "Mail.new", "hunter3",
            "get", work.uuid, mail.uuid,
            "delete", work.uuid, bank,
            "get", work.uuid, bank,
            "resolve", "zq://work/MAIL.new/password",
            "resolve", f"zq://{home.uuid}/Bank/password",
        )
        stored_mail = self.service.read_item(account, work, mail.uuid)
        stored_bank = self.service.read_item(account, work, bank)

        self.assertEqual(sorted(out[0:2]), sorted([f"vault {work.uuid} Work", f"vault {home.uuid} Home"]))
        self.assertEqual(out[2], f"item {mail.uuid} Mail")
        self.assertTrue(out[3].startswith("got Mail|hunter2|"), out[3])
        created_version, created_at, updated_at = out[4].removeprefix("created ").split("|")
        self.assertEqual(created_at, updated_at)
        self.assertEqual(int(created_version), 1)
        self.assertEqual(out[5], f"got Bank|s3cret|1|{created_at}|{updated_at}")
        updated_version, _, history = out[6].removeprefix("updated ").split("|")
        self.assertEqual(int(updated_version), stored_mail["itemVersion"])
        self.assertEqual(history, "1")
        self.assertTrue(out[7].startswith(f"got Mail.new|hunter3|{updated_version}|"), out[7])
        self.assertEqual(out[8], "deleted")
        self.assertEqual(out[9], "error item is not in an active state")
        self.assertEqual(out[10], "value hunter3")
        # A vault named by its identifier holds no such item (Bank is
        # deleted): the item's failure is the one reported.
        self.assertEqual(out[11], "error no item matched the secret reference query")
        self.assertEqual(len(out), 12)

        # What the service stored.
        self.assertEqual(stored_mail["overview"]["title"], "Mail.new")
        self.assertEqual(stored_mail["details"]["notesPlain"], "keep")
        self.assertEqual([h["value"] for h in stored_mail["details"]["passwordHistory"]], ["hunter2"])
        self.assertEqual(stored_bank["trashed"], "D")
        self.assertEqual(stored_bank["overview"]["title"], "Bank")
        self.assertEqual(stored_bank["details"]["password"], "s3cret")
        self.assertEqual(stored_bank["createdAt"], stored_bank["updatedAt"])

        # Every write fetched the vault's metadata itself; reads used the cache.
        requests = [(r.method, r.path) for r in self.service.requests.all()
                    if r.path.startswith("/api/v1/vault") or r.path.startswith("/api/v3/vault")]
        patches = [r for r in requests if r[0] == "PATCH"]
        self.assertEqual(len(patches), 3)
        for method, path in patches:
            self.assertRegex(path, rf"^/api/v3/vault/{work.uuid}/\d+/items$")
        metadata = [r for r in requests if r == ("GET", f"/api/v3/vault/{work.uuid}")]
        self.assertEqual(len(metadata), 3)  # one per write; the listing cached the key

    def test_refusals_come_back_as_errors(self):
        account = self.new_account()
        vault = self.service.create_vault(account, "Work")
        item = self.service.create_item(account, vault, "Mail", password="hunter2")
        trashed = self.service.create_item(account, vault, "Old", password="x", state="Y")
        self.service.faults.add(method="PATCH", path_regex=r"/api/v3/vault/.*/items",
                                json={"contentVersion": 9, "updatedItems": {},
                                      "failedItems": {item.uuid: 104}})
        self.service.faults.add(method="GET", path=f"/api/v1/vault/{vault.uuid}/item/missing",
                                status=404)

        out = self.run_tool(
            account,
            "update", vault.uuid, item.uuid, "Mail", "other",
            "update", vault.uuid, item.uuid, "Mail", "other",
            "delete", vault.uuid, trashed.uuid,
            "get", vault.uuid, "missing",
            "list", vault.uuid,
        )
        self.assertEqual(out[0], "error item update failed: incorrect item version")
        # The fault replaced the answer after the route had stored the first
        # update, so the second one moves the version on again.
        stored = self.service.read_item(account, vault, item.uuid)
        self.assertTrue(out[1].startswith(f"updated {stored['itemVersion']}|"), out[1])
        self.assertEqual(out[2], "error item is not in an active state")
        self.assertEqual(out[3], "error error when retrieving item details: http error: "
                                 "unexpected http status: 404 Not Found")
        self.assertEqual(sorted(out[4:]), sorted([f"item {item.uuid} Mail", f"item {trashed.uuid} Old"]))
        self.assertEqual(self.service.read_item(account, vault, trashed.uuid)["trashed"], "Y")

    def test_plain_http_and_a_keyset_refused_at_start(self):
        account = self.new_account()
        vault = self.service.create_vault(account, "Work")
        item = self.service.create_item(account, vault, "Mail", password="hunter2")
        out = self.run_tool(account, "get", vault.uuid, item.uuid, scheme="http")
        self.assertTrue(out[0].startswith("got Mail|hunter2|"), out[0])

        self.service.faults.add(method="GET", path="/api/v2/account/keysets", status=500)
        lines = self.tool_output([TOOL, self.service.token(account, "https"), "vaults"], timeout=240)
        self.assertEqual(lines,
                         ["error keyset retrieval failed: http error: unexpected http status: "
                          "500 Internal Server Error"])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
