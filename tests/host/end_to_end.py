"""The library against the test service over HTTPS: a client is signed in
and every invocation runs on real, encrypted vaults. Run in a process of its
own (see test_end_to_end.py): the service's certificate authority is put in
SSL_CERT_FILE before the library is loaded."""

import json
import os
import sys
import unittest

import zq_host
from zq_host import CallFailed

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "service"))
from zq_test_service import TestService  # noqa: E402

INTERNAL = ("an internal error occurred, please contact Kestrelle at support@kestrelle.example"
            " or https://community.kestrelle.example: ")
INVALID_INPUT = "invalid user input: encountered the following errors: "
INVALID_ID = INVALID_INPUT + "the provided ID is not a valid UUID"
RESOLVE = "error resolving secret reference: "

service = None
library = None


def setUpModule():
    global service, library
    service = TestService(http=False).start()
    os.environ["SSL_CERT_FILE"] = service.ca_file
    library = zq_host.ZqLibrary(os.environ["ZQ_LIBRARY"])


def tearDownModule():
    service.stop()


def config_for(token):
    return json.dumps({
        "serviceAccountToken": token,
        "programmingLanguage": "Python",
        "sdkVersion": "0.1.0",
        "integrationName": "Host tests",
        "integrationVersion": "1.0.0",
        "requestLibraryName": "ctypes",
        "requestLibraryVersion": "1.1.0",
        "os": "linux",
        "osVersion": "6.1.0",
        "architecture": "x86_64",
    })


def new_account(**options):
    return service.create_account(iterations=1000, **options)


def sign_in(account):
    """A new client's id (text) for the account."""
    return library.init_client(config_for(service.token(account, "https")))


def outcome(call, argument):
    try:
        return zq_host.STATUS_SUCCESS, call(argument)
    except CallFailed as failure:
        return failure.code, failure.message


class SignInTest(unittest.TestCase):
    def test_init_client_signs_in_and_release_forgets_the_client(self):
        account = new_account(throttle=True, device_state="unregistered")
        first = sign_in(account)
        second = sign_in(account)
        self.assertTrue(first.isdigit() and second.isdigit(), (first, second))
        self.assertEqual(int(second), int(first) + 1)
        library.release_client(first)
        self.assertEqual(outcome(library.release_client, first),
                         (1, INTERNAL + "internal error: Could not drop SDK client. Invalid"
                                        " client ID"))
        library.release_client(second)

    def test_sign_in_failures_store_nothing(self):
        account = new_account()
        before = sign_in(account)
        wrong = service.create_account(iterations=1000)
        token = service.token(wrong, "https")
        with service.lock:
            service.accounts.remove(wrong)
        code, message = outcome(library.init_client, config_for(token))
        self.assertEqual(code, 1)
        self.assertTrue(message.startswith("authentication error: "), message)
        after = sign_in(account)
        self.assertEqual(int(after), int(before) + 1, "the failure used up no id")


if __name__ == "__main__":
    unittest.main()
