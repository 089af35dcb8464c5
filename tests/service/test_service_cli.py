import json
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request

import mini_client

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "zq_test_service.py")


class CommandLineTest(unittest.TestCase):
    def setUp(self):
        self.workdir = tempfile.TemporaryDirectory()
        self.port_file = os.path.join(self.workdir.name, "service.json")
        self.process = subprocess.Popen(
            [sys.executable, SCRIPT, "--tls", "--port-file", self.port_file, "--throttle", "--iterations", "1000",
             "--demo"],
            stdout=subprocess.PIPE, env=dict(os.environ, PYTHONDONTWRITEBYTECODE="1"),
        )
        deadline = time.monotonic() + 20
        while not os.path.exists(self.port_file):
            self.assertIsNone(self.process.poll(), "the service exited early")
            self.assertLess(time.monotonic(), deadline, "no port file")
            time.sleep(0.05)
        with open(self.port_file) as description:
            self.info = json.load(description)

    def tearDown(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.process.stdout.close()
        self.workdir.cleanup()

    def control(self, method, path, body=None):
        """The control API's JSON answer; raises HTTPError on a refusal."""
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.info["control_url"] + path.lstrip("/"), data=data, method=method)
        with urllib.request.urlopen(request, timeout=10) as answer:
            return json.load(answer)

    def test_description_sign_in_control_and_sigterm(self):
        info = self.info
        self.assertEqual(json.loads(self.process.stdout.readline()), info)
        self.assertEqual(info["scheme"], "https")
        self.assertEqual(info["port"], info["https_port"])
        self.assertEqual(info["base_url"], f"https://127.0.0.1:{info['port']}/")
        self.assertTrue(os.path.exists(info["ca_file"]))
        (account,) = info["accounts"]
        self.assertEqual(mini_client.decode_token(account["token"])["signInAddress"], info["base_url"])
        self.assertIsNotNone(account["throttle"])

        client = mini_client.MiniClient(account["token"], info["ca_file"])
        client.sign_in()
        self.assertEqual(client.user_uuid, account["user_uuid"])

        self.control("POST", "/faults", {"method": "GET", "path": "/api/v2/account/keysets", "status": 401})
        self.assertEqual(client.authed("GET", "/api/v2/account/keysets").status, 401)
        self.assertEqual(client.authed("GET", "/api/v2/account/keysets").status, 200)
        requests = self.control("GET", "/requests")["requests"]
        self.assertEqual([r["path"] for r in requests][-2:], ["/api/v2/account/keysets"] * 2)
        self.assertEqual([r["status"] for r in requests][-2:], [401, 200])
        self.assertTrue(all(r["throttle_token_ok"] for r in requests))
        since = requests[-1]["seq"]
        self.assertEqual(self.control("GET", f"/requests?since={since}")["requests"], [])

        self.assertEqual(self.control("POST", "/sessions/expire", {"email": account["email"]})["expired"], 1)
        self.assertEqual(client.authed("GET", "/api/v2/account/keysets").status, 401)

        created = self.control("POST", "/accounts", {"device_state": "deleted", "iterations": 1000})
        other = mini_client.MiniClient(created["token"], info["ca_file"])
        other.sign_in()
        self.assertEqual(other.user_uuid, created["user_uuid"])
        device = self.control("POST", "/devices", {"email": created["email"], "state": "unregistered"})
        self.assertEqual(device["state"], "unregistered")
        token = self.control("POST", "/tokens", {"email": created["email"], "device_uuid": device["device_uuid"]})
        self.assertEqual(mini_client.decode_token(token["token"])["deviceUuid"], device["device_uuid"])

        self.check_demo_and_vault_control(info)

        self.process.send_signal(signal.SIGTERM)
        self.assertEqual(self.process.wait(timeout=10), 0)
        self.assertFalse(os.path.exists(info["ca_file"]))

    def check_demo_and_vault_control(self, info):
        (demo_vault,) = info["accounts"][0]["vaults"]
        (demo_item,) = demo_vault["items"]
        self.assertEqual(demo_vault["name"], "Demo")
        self.assertEqual((demo_item["title"], demo_item["category"], demo_item["version"], demo_item["state"]),
                         ("Demo login", "001", 1, "N"))
        email = info["accounts"][0]["email"]
        client = mini_client.MiniClient(info["accounts"][0]["token"], info["ca_file"])
        client.sign_in()
        vault_client = mini_client.VaultClient(client)
        record, overview, details = vault_client.item(demo_vault["uuid"], demo_item["uuid"])
        self.assertEqual(overview["title"], "Demo login")
        self.assertEqual(details["sections"][0]["fields"][0]["n"], "TOTP_otp")

        vault = self.control("POST", "/vaults", {"email": email, "name": "Made"})
        item = self.control("POST", "/items", {"email": email, "vault": vault["uuid"], "title": "Note",
                                               "category": "003", "notes": "hello"})
        clear = self.control("GET", f"/item?email={email}&vault={vault['uuid']}&item={item['uuid']}")
        self.assertEqual((clear["overview"], clear["details"]), ({"title": "Note"}, {"notesPlain": "hello"}))
        self.control("POST", "/items/state", {"vault": vault["uuid"], "item": item["uuid"], "state": "Y"})
        listed = self.control("POST", "/tokens", {"email": email})["vaults"]
        self.assertEqual([v["name"] for v in listed], ["Demo", "Made"])
        self.assertEqual(listed[1]["items"][0]["state"], "Y")
        for path in (f"/item?email={email}&vault={vault['uuid']}&item=nothing", f"/item?email={email}&vault=x&item=y"):
            with self.assertRaises(urllib.error.HTTPError) as refused:
                self.control("GET", path)
            self.assertEqual(refused.exception.code, 404)


if __name__ == "__main__":
    unittest.main()
