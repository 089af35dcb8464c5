"""A host runtime that ends a thread inside a continuation ends that
thread only: a Python host that exits with a future pending exits cleanly."""

import json
import os
import subprocess
import sys
import tempfile
import unittest
import urllib.request

from service_process import start_service, stop_service

HERE = os.path.dirname(os.path.abspath(__file__))
RUNS = 5


class ExitWithPendingFutureTest(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.service, description = start_service(
            os.path.join(self.directory.name, "service.json"), "--iterations", "1000")
        self.token = description["accounts"][0]["token"]
        # Every answer comes late: after the host has begun to exit.
        fault = json.dumps({"path_regex": ".*", "delay": 0.4}).encode()
        request = urllib.request.Request(description["control_url"] + "faults", data=fault,
                                         method="POST")
        urllib.request.urlopen(request, timeout=10).read()

    def tearDown(self):
        stop_service(self.service)
        self.directory.cleanup()

    def test_each_run_exits_with_status_0(self):
        for run in range(RUNS):
            with self.subTest(run=run):
                finished = subprocess.run(
                    [sys.executable, os.path.join(HERE, "exit_with_pending_future.py"),
                     self.token],
                    capture_output=True, text=True, timeout=60, cwd=HERE)
                self.assertEqual(finished.stdout.strip(), "stored")
                self.assertNotIn("terminate called", finished.stderr)
                self.assertEqual(finished.returncode, 0, finished.stderr[-2000:])


if __name__ == "__main__":
    unittest.main()
