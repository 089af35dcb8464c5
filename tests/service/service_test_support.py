"""Scaffolding shared by the tests that run against the test service.

ServiceTestCase starts one service for a test class and gives each test a
service without faults and with an empty request log, which must show no
request id used twice and no overlapping requests of a session when the
test ends; it makes accounts and runs the C++ tools that talk to the
service. The ctest drivers put this
folder on sys.path before they import it.
"""

import os
import subprocess
import unittest

from zq_test_service import TestService

# (method, path) of the sign-in steps the tools take and of the keysets route.
LOOKUP = ("POST", "/api/v3/auth/start")
REGISTER = ("POST", "/api/v1/device")
SRP = ("POST", "/api/v1/auth")
VERIFY = ("POST", "/api/v2/auth/verify")
KEYSETS = ("GET", "/api/v2/account/keysets")

# Key-derivation rounds of test accounts: few enough to be quick, still the
# real derivation.
ITERATIONS = 1000


class ServiceTestCase(unittest.TestCase):
    # Whether the client under test must behave: no request id used twice, no
    # overlapping requests of a session. The service's own tests play clients
    # that misbehave on purpose.
    client_must_behave = True

    @classmethod
    def setUpClass(cls):
        cls.service = TestService().start()

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()

    def setUp(self):
        self.service.faults.clear()
        self.service.requests.clear()

    def tearDown(self):
        if self.client_must_behave:
            self.assertEqual(self.service.requests.findings(), [])

    def new_account(self, **options):
        return self.service.create_account(iterations=ITERATIONS, **options)

    def routes(self) -> list:
        """(method, path) of every request the service recorded."""
        return [(r.method, r.path) for r in self.service.requests.all()]

    def tool_env(self) -> dict:
        """The environment for a tool: this one, trusting the service's CA."""
        env = dict(os.environ)
        if self.service.ca_file:
            env["SSL_CERT_FILE"] = self.service.ca_file
        return env

    def tool_output(self, args: list, timeout: float = 120) -> list:
        """Runs a tool to its end and gives its output lines; the test fails
        when the tool exits with other than 0."""
        done = subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=timeout, env=self.tool_env())
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout.splitlines()
