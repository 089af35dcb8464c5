"""Runs the Node.js host (host.js) against the test service with the demo
vault, as run_example_host.py runs the C example host, and fails when the
host fails, does not print the resolved password, or has not ended within
the time limit (a host stuck in a call of the library).

With NODE, that Node.js binary runs the host instead of the one on PATH.
Where the library may not be loaded with RTLD_DEEPBIND (ZQ_NO_DEEPBIND=1,
under the sanitizers) and NODE exports an OpenSSL that would split the
library's calls (the official Node.js 16), the host must instead end with
status 1 and the library's refusal naming the remedy, not with a crash.

Usage: run_node_host.py LIBRARY NODE_MODULES [NODE]"""

import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "host"))

from run_example_host import demo_arguments, run_with_demo_vault  # noqa: E402
from service_process import start_service, stop_service  # noqa: E402

# The host takes a few seconds; one stuck in the library is ended here.
TIME_LIMIT_SECONDS = 60

REFUSAL = ("init_client: status 1: the library cannot run in this process: its calls to OpenSSL"
           " are split between two copies of it (")
REMEDY = "load it with RTLD_DEEPBIND, so that it uses the OpenSSL it was built for (Node.js with" \
         " koffi: koffi.load(path, {deep: true});"


def expect_refusal(command, environment):
    with tempfile.TemporaryDirectory(prefix="zq-node-") as directory:
        process, description = start_service(os.path.join(directory, "service.json"),
                                             "--tls", "--demo", "--iterations", "1000")
        try:
            run = subprocess.run(command + demo_arguments(description),
                                 env=dict(os.environ, SSL_CERT_FILE=description["ca_file"],
                                          **environment),
                                 capture_output=True, text=True, timeout=TIME_LIMIT_SECONDS)
        finally:
            stop_service(process)
    print(run.stdout, end="")
    print(run.stderr, end="", file=sys.stderr)
    if run.returncode != 1 or REFUSAL not in run.stderr or REMEDY not in run.stderr:
        print(f"the host ended with status {run.returncode}, not with the library's refusal",
              file=sys.stderr)
        return 1
    return 0


def main(argv):
    if len(argv) not in (3, 4):
        print(__doc__, file=sys.stderr)
        return 2
    library, node_modules = argv[1:3]
    node = argv[3] if len(argv) == 4 else "node"
    command = [node, os.path.join(HERE, "host.js"), library]
    environment = {"NODE_PATH": node_modules}
    if len(argv) == 4 and os.environ.get("ZQ_NO_DEEPBIND") == "1":
        return expect_refusal(command, environment)
    return run_with_demo_vault(command, environment=environment, time_limit=TIME_LIMIT_SECONDS)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
