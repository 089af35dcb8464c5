"""Runs the Node.js host (host.js) against the test service with the demo
vault, as run_example_host.py runs the C example host, and checks how it
ends: it runs through and prints the resolved password, or the library
refuses the process's OpenSSL with status 1 and names the loading that
works; in either case within the time limit (a host stuck in a call of the
library fails) and never with a crash.

Options:
  --node NODE          that Node.js binary runs the host (else the one on PATH)
  --load-first FILE    koffi loads that library first, as another addon that
                       links the system's OpenSSL would have
  --load-first-deep FILE
                       the same, loaded with RTLD_DEEPBIND; skipped where the
                       sanitizers refuse RTLD_DEEPBIND
  --loading MODE       plain or deep; else host.js loads as the guide says
  --expect OUTCOME     runs (the default), or refused-plainly /
                       refused-deepbind: status 1 naming that remedy
  --expect-sanitized OUTCOME
                       the outcome where the library may not be loaded with
                       RTLD_DEEPBIND (ZQ_NO_DEEPBIND=1, under the
                       sanitizers), so host.js loads it plainly; "skip" skips
                       the run there. Defaults to --expect.

Usage: run_node_host.py LIBRARY NODE_MODULES [options]"""

import argparse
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

REFUSAL = "init_client: status 1: the library cannot run in this process: "
REMEDIES = {
    "refused-plainly": "; load it plainly, so that it runs on the OpenSSL of the host's executable"
                       " (Node.js with koffi: koffi.load(path);",
    "refused-deepbind": "; load it with RTLD_DEEPBIND, before any other library that uses OpenSSL,"
                        " so that it runs on the OpenSSL it was built for (Node.js with koffi:"
                        " koffi.load(path, {deep: true});",
}
# ctest's code for a skipped test (SKIP_RETURN_CODE in CMakeLists.txt).
SKIPPED = 77


def expect_refusal(command, environment, remedy):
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
    if run.returncode != 1 or REFUSAL not in run.stderr or remedy not in run.stderr:
        print(f"the host ended with status {run.returncode}, not with the library's refusal"
              f" naming {remedy!r}", file=sys.stderr)
        return 1
    return 0


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("library")
    parser.add_argument("node_modules")
    parser.add_argument("--node", default="node")
    first = parser.add_mutually_exclusive_group()
    first.add_argument("--load-first")
    first.add_argument("--load-first-deep")
    parser.add_argument("--loading", choices=("plain", "deep"))
    outcomes = ("runs", *REMEDIES)
    parser.add_argument("--expect", choices=outcomes, default="runs")
    parser.add_argument("--expect-sanitized", choices=(*outcomes, "skip"))
    arguments = parser.parse_args(argv[1:])

    command = [arguments.node, os.path.join(HERE, "host.js"), arguments.library]
    environment = {"NODE_PATH": arguments.node_modules}
    if arguments.load_first:
        environment["ZQ_LOAD_FIRST"] = arguments.load_first
    if arguments.load_first_deep:
        environment["ZQ_LOAD_FIRST_DEEP"] = arguments.load_first_deep
    if arguments.loading:
        environment["ZQ_LOADING"] = arguments.loading
    expected = arguments.expect
    if os.environ.get("ZQ_NO_DEEPBIND") == "1":
        if arguments.load_first_deep:
            expected = "skip"
        elif arguments.expect_sanitized:
            expected = arguments.expect_sanitized
    if expected == "skip":
        print("skipped: the sanitizers refuse RTLD_DEEPBIND")
        return SKIPPED
    if expected == "runs":
        return run_with_demo_vault(command, environment=environment,
                                   time_limit=TIME_LIMIT_SECONDS)
    return expect_refusal(command, environment, REMEDIES[expected])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
