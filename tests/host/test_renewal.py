"""Runs renewal_at_idle_limit.py in a process of its own, with the wall-clock
hook preloaded (ZQ_CLOCK_STEP_HOOK, built by CMake)."""

import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))


class RenewalTest(unittest.TestCase):
    def test_renewals_at_the_idle_limit_through_a_slow_link_do_not_fail(self):
        environment = dict(os.environ)
        preload = [p for p in environment.get("LD_PRELOAD", "").split(":") if p]
        environment["LD_PRELOAD"] = ":".join(preload + [environment["ZQ_CLOCK_STEP_HOOK"]])
        completed = subprocess.run(
            [sys.executable, os.path.join(HERE, "renewal_at_idle_limit.py")],
            cwd=HERE, capture_output=True, text=True, timeout=300, env=environment)
        self.assertEqual(completed.returncode, 0, completed.stdout + completed.stderr)


if __name__ == "__main__":
    unittest.main()
