"""Runs the item-write tests (item_merge_end_to_end.py) in a process of
their own: the library must find the test service's certificate authority in
SSL_CERT_FILE when its SDK core is built, which other test modules of this
process may already have done."""

import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))


class ItemMergeEndToEndTest(unittest.TestCase):
    def test_item_writes_in_a_process_of_their_own(self):
        completed = subprocess.run(
            [sys.executable, "-m", "unittest", "-v", "item_merge_end_to_end"],
            cwd=HERE, capture_output=True, text=True, timeout=600, env=os.environ)
        self.assertEqual(completed.returncode, 0, completed.stdout + completed.stderr)


if __name__ == "__main__":
    unittest.main()
