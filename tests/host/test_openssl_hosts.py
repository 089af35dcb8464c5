"""Hosts whose own executable exports a copy of OpenSSL (openssl_host.c):
the library's calls to OpenSSL then bind to the executable's copy wherever
it has the function. Split between two copies, the library refuses at once
with a status 1 naming the conflict and the remedy (for every operation,
with nothing started); on one whole copy of OpenSSL 3 it works; loaded with
RTLD_DEEPBIND it works on its own OpenSSL."""

import os
import subprocess
import tempfile
import unittest

from service_process import start_service, stop_service

PART = os.environ.get("ZQ_OPENSSL_HOST_PART")
WHOLE = os.environ.get("ZQ_OPENSSL_HOST_WHOLE")
NO_DEEPBIND = os.environ.get("ZQ_NO_DEEPBIND") == "1"

REFUSAL = ("the library cannot run in this process: its calls to OpenSSL are split between two"
           " copies of it (")
REMEDY = ("; load it with RTLD_DEEPBIND, so that it uses the OpenSSL it was built for (Node.js with"
          " koffi: koffi.load(path, {deep: true}); Python: ctypes.CDLL(path, os.RTLD_NOW |"
          " os.RTLD_DEEPBIND); C, Go with cgo, Rust: dlopen(path, RTLD_NOW | RTLD_DEEPBIND))")


@unittest.skipUnless(PART and WHOLE, "the OpenSSL hosts were not built (no static libcrypto)")
class OpensslHostTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.directory = tempfile.TemporaryDirectory()
        cls.service, description = start_service(
            os.path.join(cls.directory.name, "service.json"), "--tls", "--iterations", "1000")
        cls.token = description["accounts"][0]["token"]
        cls.environment = dict(os.environ, SSL_CERT_FILE=description["ca_file"])

    @classmethod
    def tearDownClass(cls):
        stop_service(cls.service)
        cls.directory.cleanup()

    def run_host(self, host, mode):
        run = subprocess.run([host, os.environ["ZQ_LIBRARY"], mode, self.token],
                             env=self.environment, capture_output=True, text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr[-3000:])
        return run.stdout.splitlines()

    def test_calls_split_between_two_copies_are_refused_before_anything_runs(self):
        lines = self.run_host(PART, "plain")
        self.assertEqual(len(lines), 3, lines)
        for line, call in zip(lines, ("init_client", "VaultsListAll", "release_client")):
            with self.subTest(call):
                prefix = f"{call}: status 1: {REFUSAL}"
                self.assertTrue(line.startswith(prefix), line)
                self.assertTrue(line.endswith(REMEDY), line)
                self.assertIn(" reaches the host's executable " + PART, line)
                self.assertIn("libssl.so.3", line)

    def test_one_whole_copy_of_openssl_3_serves(self):
        self.assertEqual(self.run_host(WHOLE, "plain"),
                         ["init_client: client 0", "VaultsListAll: []",
                          "release_client: released"])

    @unittest.skipIf(NO_DEEPBIND, "the sanitizers refuse RTLD_DEEPBIND")
    def test_loaded_with_deepbind_the_library_uses_its_own_openssl(self):
        self.assertEqual(self.run_host(PART, "deep"),
                         ["init_client: client 0", "VaultsListAll: []",
                          "release_client: released"])


if __name__ == "__main__":
    unittest.main()
