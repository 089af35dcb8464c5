"""Runs a host program against the test service: starts the service with
its demo vault, runs the program with the demo account's token, the ids of
the vault "Demo" and its login and a secret reference to the login's
password, and checks that it succeeded and printed the resolved password.

Usage: run_example_host.py PROGRAM [ARGUMENT...]
runs PROGRAM ARGUMENT... TOKEN VAULT_ID ITEM_ID SECRET_REFERENCE."""

import os
import subprocess
import sys
import tempfile

from service_process import start_service, stop_service

RESOLVED_PASSWORD = 'SecretsResolve: "correct horse battery staple"'


def demo_arguments(description):
    account = description["accounts"][0]
    vault = next(v for v in account["vaults"] if v["name"] == "Demo")
    item = next(i for i in vault["items"] if i["title"] == "Demo login")
    return [account["token"], vault["uuid"], item["uuid"], "zq://Demo/Demo login/password"]


def run_with_demo_vault(command, environment=None, time_limit=300):
    """Runs `command` followed by the demo arguments against a new service,
    with `environment` added to the process's; prints its output. 0 when it
    succeeded and printed the resolved password within `time_limit`
    seconds, else 1."""
    with tempfile.TemporaryDirectory(prefix="zq-example-") as directory:
        process, description = start_service(os.path.join(directory, "service.json"),
                                             "--tls", "--demo", "--iterations", "1000")
        try:
            # Read once, when the library's core is built: set before the
            # program starts.
            run_environment = dict(os.environ, SSL_CERT_FILE=description["ca_file"],
                                   **(environment or {}))
            run = subprocess.run(command + demo_arguments(description), env=run_environment,
                                 stdout=subprocess.PIPE, text=True, timeout=time_limit)
        except subprocess.TimeoutExpired as expired:
            print(expired.stdout.decode() if expired.stdout else "", end="")
            print(f"the host did not end within {time_limit} s", file=sys.stderr)
            return 1
        finally:
            stop_service(process)
    print(run.stdout, end="")
    if run.returncode != 0:
        print(f"the host ended with status {run.returncode}", file=sys.stderr)
        return 1
    if RESOLVED_PASSWORD not in run.stdout.splitlines():
        print(f"the host did not print {RESOLVED_PASSWORD!r}", file=sys.stderr)
        return 1
    return 0


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    return run_with_demo_vault(argv[1:])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
