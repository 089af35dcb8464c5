"""The test service in the host test's own process, and the library loaded
after the service's certificate authority was put in SSL_CERT_FILE: how a
host test module that runs in a process of its own begins and ends."""

import os
import sys

import zq_host

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "service"))
from zq_test_service import TestService  # noqa: E402


def start(**options):
    """(service, library): the service started with `options` (see
    TestService), then the library of ZQ_LIBRARY."""
    service = TestService(**options).start()
    os.environ["SSL_CERT_FILE"] = service.ca_file
    return service, zq_host.ZqLibrary(os.environ["ZQ_LIBRARY"])


def stop(service):
    """Stops the service; fails when it saw a request it must not see (a
    request id twice, two requests of a session at once)."""
    findings = service.requests.findings()
    service.stop()
    if findings:
        raise AssertionError("the service saw requests it must not see: " + "; ".join(findings))
