"""The test service in a process of its own, as a host in another language
meets it: started from its command line, described by a JSON file, stopped
with SIGTERM."""

import json
import os
import signal
import subprocess
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SERVICE = os.path.join(HERE, "..", "service", "zq_test_service.py")


def start_service(port_file, *options):
    """The service started with `options` (see its --help); waits for its
    description and returns (process, description)."""
    process = subprocess.Popen(
        ["/usr/bin/python3", SERVICE, *options, "--port-file", port_file],
        stdout=subprocess.DEVNULL)
    deadline = time.monotonic() + 120
    while not os.path.exists(port_file):
        if process.poll() is not None:
            raise RuntimeError(f"the test service exited with status {process.returncode}")
        if time.monotonic() > deadline:
            process.kill()
            raise RuntimeError("the test service did not start")
        time.sleep(0.1)
    with open(port_file) as description:
        return process, json.load(description)


def stop_service(process):
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
