"""Runs the Node.js host (host.js) against the test service with the demo
vault, as run_example_host.py runs the C example host, and fails when the
host fails, does not print the resolved password, or has not ended within
the time limit (a host stuck in a call of the library).

Usage: run_node_host.py LIBRARY NODE_MODULES"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "host"))

from run_example_host import run_with_demo_vault  # noqa: E402

# The host takes a few seconds; one stuck in the library is ended here.
TIME_LIMIT_SECONDS = 60


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    library, node_modules = argv[1:]
    return run_with_demo_vault(["node", os.path.join(HERE, "host.js"), library],
                               environment={"NODE_PATH": node_modules},
                               time_limit=TIME_LIMIT_SECONDS)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
