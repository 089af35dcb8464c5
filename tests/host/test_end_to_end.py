"""Runs the end-to-end tests (end_to_end.py) in a process of their own: the
library must find the test service's certificate authority in SSL_CERT_FILE
when its SDK core is built, which other test modules of this process may
already have done."""

import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))


class EndToEndTest(unittest.TestCase):
    def test_end_to_end_in_a_process_of_its_own(self):
        completed = subprocess.run(
            [sys.executable, "-m", "unittest", "-v", "end_to_end"],
            cwd=HERE, capture_output=True, text=True, timeout=600, env=os.environ)
        self.assertEqual(completed.returncode, 0, completed.stdout + completed.stderr)

    def test_demo_runs_the_main_job_and_stops_its_service(self):
        completed = subprocess.run(
            ["/usr/bin/python3", os.path.join(HERE, "demo.py"), os.environ["ZQ_LIBRARY"]],
            capture_output=True, text=True, timeout=600, env=os.environ)
        self.assertEqual(completed.returncode, 0, completed.stdout + completed.stderr)
        for step in ("== init_client", "== VaultsListAll", "== ItemsCreate", "== ItemsGet",
                     "== SecretsResolve", '"a created secret"', '"key-1234"',
                     "test service stopped"):
            self.assertIn(step, completed.stdout)


if __name__ == "__main__":
    unittest.main()
