"""End-to-end routes of a signed-in client against the test service.

The C++ tool signs in with a token minted by the test service, over the real
HTTP fetcher, and fetches the keysets while the service answers 401 or 500,
forgets the session, or the client's clock jumps past the idle limit; it
also lists vaults, reads vault metadata, items and item overviews, and sends
an item back as a patch. This script checks what the tool printed and which
requests the service saw.

Usage: route_check.py <tool> <repository root>
"""

import os
import subprocess
import sys
import unittest

TOOL = sys.argv[1]
ROOT = sys.argv[2]
sys.path.insert(0, os.path.join(ROOT, "tests", "service"))

from service_test_support import KEYSETS, LOOKUP, SRP, VERIFY, ServiceTestCase  # noqa: E402

ROUTES = {KEYSETS[1], "/api/v1/vaults"}
ROUTE_PREFIXES = ("/api/v1/vault/", "/api/v3/vault/")
SIGN_IN = [LOOKUP, SRP, VERIFY]


class RoutesAgainstService(ServiceTestCase):
    def setUp(self):
        super().setUp()
        self.account = self.new_account()
        self.token = self.service.token(self.account, "https")

    def start_tool(self, *commands) -> subprocess.Popen:
        return subprocess.Popen([TOOL, self.token, *commands], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                env=self.tool_env())

    def run_tool(self, *commands) -> list:
        return self.tool_output([TOOL, self.token, *commands])

    def check_envelopes(self):
        """Every route request passed the service's checks; only route
        requests carry the consistency header."""
        for request in self.service.requests.all():
            is_route = request.path in ROUTES or request.path.startswith(ROUTE_PREFIXES)
            if is_route and request.status == 200:
                self.assertTrue(request.mac_ok, request.error)
            if is_route:
                self.assertEqual(request.header("ZQ-Data-Consistency"), "eventual")
            else:
                self.assertIsNone(request.header("ZQ-Data-Consistency"))

    def test_a_401_renews_the_session_once_and_repeats(self):
        self.service.faults.add(method="GET", path=KEYSETS[1], status=401, times=1)
        self.assertEqual(self.run_tool("keysets"), ["signed in", "keysets 1"])
        self.assertEqual(self.routes(), SIGN_IN + [KEYSETS] + SIGN_IN + [KEYSETS])
        recorded = self.service.requests.all()
        self.assertEqual(recorded[3].status, 401)
        self.assertEqual(recorded[-1].status, 200)
        self.assertEqual(recorded[-2].session_id, recorded[-1].session_id)
        self.assertNotEqual(recorded[3].session_id, recorded[-1].session_id)
        self.check_envelopes()

    def test_a_second_401_ends_the_route(self):
        self.service.faults.add(method="GET", path=KEYSETS[1], status=401, times=2)
        self.assertEqual(self.run_tool("keysets", "keysets"),
                         ["signed in", "error http error: unexpected http status: 401 Unauthorized",
                          "keysets 1"])
        self.assertEqual(self.routes(), SIGN_IN + [KEYSETS] + SIGN_IN + [KEYSETS, KEYSETS])
        self.check_envelopes()

    def test_other_statuses_are_not_retried(self):
        self.service.faults.add(method="GET", path=KEYSETS[1], status=500, times=1)
        self.assertEqual(self.run_tool("keysets"),
                         ["signed in", "error http error: unexpected http status: 500 Internal Server Error"])
        self.assertEqual(self.routes(), SIGN_IN + [KEYSETS])

    def test_a_session_the_service_forgot_is_renewed(self):
        tool = self.start_tool("keysets", "pause", "keysets")
        self.assertEqual(tool.stdout.readline().strip(), "signed in")
        self.assertEqual(tool.stdout.readline().strip(), "keysets 1")
        self.assertEqual(tool.stdout.readline().strip(), "paused")
        self.service.expire_sessions(self.account)
        out, err = tool.communicate("\n", timeout=120)
        self.assertEqual(tool.returncode, 0, err)
        self.assertEqual(out.splitlines(), ["keysets 1"])
        self.assertEqual(self.routes(), SIGN_IN + [KEYSETS, KEYSETS] + SIGN_IN + [KEYSETS])
        self.check_envelopes()

    def test_an_idle_session_is_renewed_before_the_route(self):
        self.assertEqual(self.run_tool("keysets", "idle", "keysets"),
                         ["signed in", "keysets 1", "idle", "keysets 1"])
        self.assertEqual(self.routes(), SIGN_IN + [KEYSETS] + SIGN_IN + [KEYSETS])
        recorded = self.service.requests.all()
        self.assertTrue(all(r.status == 200 for r in recorded), [r.error for r in recorded])
        self.check_envelopes()


    def test_vault_and_item_routes(self):
        first = self.service.create_vault(self.account, "First")
        second = self.service.create_vault(self.account, "Second")
        item = self.service.create_item(self.account, first, "Login", username="u", password="p")
        version = first.content_version
        lines = self.run_tool("vaults", "vault", first.uuid, "item", first.uuid, item.uuid,
                              "overviews", first.uuid, "repatch", first.uuid, item.uuid,
                              "item", first.uuid, item.uuid)
        self.assertEqual(lines[0], "signed in")
        self.assertEqual(sorted(lines[1][len("vaults "):].split(",")), sorted([first.uuid, second.uuid]))
        self.assertEqual(lines[2:], [
            f"vault {version}", f"item {item.uuid} 1", "overviews 1",
            f"patched {version + 1} 2", f"item {item.uuid} 2"])

        recorded = [r for r in self.service.requests.all() if (r.method, r.path) not in SIGN_IN]
        self.assertEqual([(r.method, r.path, r.query) for r in recorded], [
            ("GET", "/api/v1/vaults", "attrs=combined-access"),
            ("GET", f"/api/v3/vault/{first.uuid}", "attrs=combined-access,accessor-previews,accessors"),
            ("GET", f"/api/v1/vault/{first.uuid}/item/{item.uuid}", ""),
            ("GET", f"/api/v1/vault/{first.uuid}/items/overviews", ""),
            ("GET", f"/api/v3/vault/{first.uuid}", "attrs=combined-access,accessor-previews,accessors"),
            ("GET", f"/api/v1/vault/{first.uuid}/item/{item.uuid}", ""),
            ("PATCH", f"/api/v3/vault/{first.uuid}/{version}/items", ""),
            ("GET", f"/api/v1/vault/{first.uuid}/item/{item.uuid}", ""),
        ])
        for request in recorded:
            self.assertEqual(request.status, 200, request.error)
        patch = recorded[6]
        self.assertEqual(len(patch.json), 1)
        self.assertEqual(patch.json[0]["uuid"], item.uuid)
        self.check_envelopes()

    def test_refused_and_unknown_vaults(self):
        lines = self.run_tool("vault", "v1/../x", "item", "v1", "a?b", "vault", "nosuchvault")
        self.assertEqual(lines, [
            "signed in", "error vault id is not a valid identifier",
            "error item id is not a valid identifier",
            "error http error: unexpected http status: 404 Not Found"])
        self.assertEqual(self.routes(), SIGN_IN + [("GET", "/api/v3/vault/nosuchvault")])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
