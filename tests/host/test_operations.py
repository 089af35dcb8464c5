"""The three operations as a host sees them: the messages it reads for
configurations, invocations and client ids, and when the SDK core is built."""

import json
import os
import subprocess
import sys
import textwrap
import unittest

import host_requests
import zq_host
from zq_host import CallFailed

# The test service's own token issuer, written independently of the library.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "service"))
import zq_service_accounts  # noqa: E402

library = None

INTERNAL = ("an internal error occurred, please contact Kestrelle at support@kestrelle.example"
            " or https://community.kestrelle.example: ")
INVALID_INPUT = "invalid user input: encountered the following errors: "
COULD_NOT_DROP = INTERNAL + "internal error: Could not drop SDK client. Invalid client ID"
INVALID_CLIENT_ID = INTERNAL + "invalid client id"
NOT_IMPLEMENTED = "not implemented: secret reference validation is not yet available"
INVALID_TOKEN = ("invalid service account token, please make sure you provide a valid service"
                 " account token as parameter:  ")
# A valid configuration signs in: with nothing listening on its address
# it ends with this prefix and the transfer library's own words.
CANNOT_CONNECT = ("authentication error: http error: error issuing the request with libcurl:"
                  " error sending request for url (<redacted URL>): ")

ACCOUNT = zq_service_accounts.new_account(iterations=1000, throttle=True)

CONFIG_KEYS = ("serviceAccountToken", "programmingLanguage", "sdkVersion", "integrationName",
               "integrationVersion", "requestLibraryName", "requestLibraryVersion", "os",
               "osVersion", "architecture")
VALID_CONFIG = host_requests.client_config(ACCOUNT.token("127.0.0.1:9"))


def setUpModule():
    global library
    library = zq_host.ZqLibrary(os.environ["ZQ_LIBRARY"])


def config(**changes):
    values = dict(VALID_CONFIG)
    values.update(changes)
    return json.dumps(values)


def invocation(parameters, client_id=None):
    inner = {"parameters": parameters}
    if client_id is not None:
        inner["clientId"] = client_id
    return json.dumps({"invocation": inner})


def outcome(call, argument):
    """(status code, message) of a call that is expected to fail."""
    try:
        result = call(argument)
    except CallFailed as failure:
        return failure.code, failure.message
    return zq_host.STATUS_SUCCESS, result


class InitClientTest(unittest.TestCase):
    def test_messages_for_configurations(self):
        nine = json.dumps([VALID_CONFIG[key] for key in CONFIG_KEYS[:9]])
        ten = json.dumps([VALID_CONFIG[key] for key in CONFIG_KEYS])
        cases = [
            # Text that does not read: the reader's message alone.
            ("", "EOF while parsing a value at line 1 column 0"),
            ("nope", "expected ident at line 1 column 2"),
            ("{}", "missing field `serviceAccountToken` at line 1 column 2"),
            ("[]", "invalid length 0, expected struct ClientConfig with 10 elements"
                   " at line 1 column 2"),
            (nine, "invalid length 9, expected struct ClientConfig with 10 elements"
                   f" at line 1 column {len(nine)}"),
            ('{"os":"linux","os":"linux"}', "duplicate field `os` at line 1 column 18"),
            ('"zqs_"', 'invalid type: string "zqs_", expected struct ClientConfig'
                       " at line 1 column 6"),
            (config(sdkVersion=1), "invalid type: integer `1`, expected a string at line 1"
                                   f" column {config(sdkVersion=1).index('1,') + 1}"),
            (config() + " x", f"trailing characters at line 1 column {len(config()) + 2}"),
            # Configurations that read but fail validation: every problem, in order.
            (config(serviceAccountToken="", integrationName="", integrationVersion=""),
             INVALID_INPUT + "service account token was not specified; service account token"
             " had invalid format; integration name was not specified; integration version"
             " was not specified"),
            (config(serviceAccountToken=" zqs_abc"),
             INVALID_INPUT + "service account token had invalid format"),
            (config(integrationName="n" * 41),
             INVALID_INPUT + "integration name was too long. Max allowed: 40 chars"),
            (config(integrationVersion="a/b/c"),
             INVALID_INPUT + "integration version contained unallowed char: '/'; integration"
             " version contained unallowed char: '/'"),
            # Configurations whose token does not parse.
            (config(serviceAccountToken="zqs_a*b"),
             INVALID_TOKEN + "service account token base64 decoding failed, please create"
             " another token"),
            (config(serviceAccountToken="zqs_e30"),  # {}
             INVALID_TOKEN + "service account deserialization failed, please create another"
             " token"),
            (config(serviceAccountToken=zq_service_accounts.encode_token(
                dict(ACCOUNT.credentials("127.0.0.1:9"), muk="not a key"))),
             INVALID_TOKEN + "service account deserialization failed, please create another"
             " token"),
            # Configurations that pass every check before sign-in.
            (config(integrationName="n" * 40, integrationVersion="1.0.0-beta_2", sdkVersion=""),
             CANNOT_CONNECT),
            (config(serviceAccountToken=ACCOUNT.token("https://127.0.0.1:9",
                                                      include_throttle=False)),
             CANNOT_CONNECT),
            (config(), CANNOT_CONNECT),
            (ten, CANNOT_CONNECT),
        ]
        for text, message in cases:
            with self.subTest(text=text):
                code, actual = outcome(library.init_client, text)
                self.assertEqual(code, 1)
                if message == CANNOT_CONNECT:
                    self.assertTrue(actual.startswith(message), actual)
                else:
                    self.assertEqual(actual, message)

    def test_reader_messages_are_never_redacted(self):
        # The request's own reader message reaches the host whatever the
        # redaction setting says.
        previous = os.environ.get("ZQ_UNREDACT_LOGS")
        try:
            for value in (None, "", "json", "1"):
                if value is None:
                    os.environ.pop("ZQ_UNREDACT_LOGS", None)
                else:
                    os.environ["ZQ_UNREDACT_LOGS"] = value
                with self.subTest(ZQ_UNREDACT_LOGS=value):
                    self.assertEqual(outcome(library.init_client, "{}"),
                                     (1, "missing field `serviceAccountToken` at line 1 column 2"))
        finally:
            if previous is None:
                os.environ.pop("ZQ_UNREDACT_LOGS", None)
            else:
                os.environ["ZQ_UNREDACT_LOGS"] = previous


class InvokeTest(unittest.TestCase):
    def test_messages_for_invocations(self):
        vaults = {"name": "VaultsListAll", "parameters": {}}
        get = {"name": "ItemsGet", "parameters": {"vault_id": "v", "item_id": "i"}}
        validate = {"name": "ValidateSecretReference",
                    "parameters": {"secret_reference": "zq://vault/item/field"}}
        mismatch = "data did not match any variant of untagged enum Invocation"
        stale_id = invocation(vaults, client_id="0")
        cases = [
            ("", 1, "EOF while parsing a value at line 1 column 0"),
            ("null", 1, "invalid type: null, expected struct InvokeParameters at line 1 column 4"),
            ("{}", 1, "missing field `invocation` at line 1 column 2"),
            ("[]", 1, "invalid length 0, expected struct InvokeParameters with 1 element"
                      " at line 1 column 2"),
            (invocation(vaults, 0) + "x",
             1, f"trailing characters at line 1 column {len(invocation(vaults, 0)) + 1}"),
            (stale_id, 1, f"{mismatch} at line 1 column {len(stale_id)}"),
            (invocation({"name": "itemsGet", "parameters": get["parameters"]}, 0),
             1, f"{mismatch} at line 1 column"
                f" {len(invocation({'name': 'itemsGet', 'parameters': get['parameters']}, 0))}"),
            # Readable invocations for clients that were never issued.
            (invocation(get, 0), 1, INVALID_CLIENT_ID),
            (invocation(vaults, 12345), 1, INVALID_CLIENT_ID),
            (invocation(vaults, 18446744073709551615), 1, INVALID_CLIENT_ID),
            (json.dumps([{"clientId": 7, "parameters": ["VaultsListAll", {}]}]),
             1, INVALID_CLIENT_ID),
            # Secret-reference validation: status 2 with the bare message,
            # with or without a client id.
            (invocation(validate), 2, NOT_IMPLEMENTED),
            (invocation(validate, 5), 2, NOT_IMPLEMENTED),
            (json.dumps({"invocation": {"parameters": [0, {"secret_reference": ""}]}}),
             2, NOT_IMPLEMENTED),
        ]
        for text, code, message in cases:
            with self.subTest(text=text):
                self.assertEqual(outcome(library.invoke, text), (code, message))

    def test_unissued_ids_can_be_neither_released_nor_used(self):
        vaults = {"name": "VaultsListAll", "parameters": {}}
        for client_id in (0, 1):
            self.assertEqual(outcome(library.release_client, str(client_id)),
                             (1, COULD_NOT_DROP))
            self.assertEqual(outcome(library.invoke, invocation(vaults, client_id)),
                             (1, INVALID_CLIENT_ID))


class ReleaseClientTest(unittest.TestCase):
    def test_messages_for_client_ids(self):
        cases = [
            # Ids that read: none was ever issued here.
            ("0", COULD_NOT_DROP),
            (" 7 ", COULD_NOT_DROP),
            ("\n\t42\r\n", COULD_NOT_DROP),
            ("18446744073709551615", COULD_NOT_DROP),
            # Ids that do not read: the reader's message alone.
            ('"0"', 'invalid type: string "0", expected u64 at line 1 column 3'),
            ("-1", "invalid value: integer `-1`, expected u64 at line 1 column 2"),
            ("1.5", "invalid type: floating point `1.5`, expected u64 at line 1 column 3"),
            ("1e2", "invalid type: floating point `100.0`, expected u64 at line 1 column 3"),
            ("18446744073709551616", "invalid type: floating point `1.8446744073709552e19`,"
                                     " expected u64 at line 1 column 20"),
            ("07", "invalid number at line 1 column 2"),
            ("7x", "trailing characters at line 1 column 2"),
            ("7 8", "trailing characters at line 1 column 3"),
            ("", "EOF while parsing a value at line 1 column 0"),
            ("  ", "EOF while parsing a value at line 1 column 2"),
            ("null", "invalid type: null, expected u64 at line 1 column 4"),
            ("[0]", "invalid type: sequence, expected u64 at line 1 column 0"),
        ]
        for text, message in cases:
            with self.subTest(text=text):
                self.assertEqual(outcome(library.release_client, text), (1, message))


# Runs in a fresh process: reports after each step the number of threads,
# all of them and the library's (named "zq-..."), as [all, library].
FRESH_PROCESS_SCRIPT = textwrap.dedent("""
    import json, os, sys
    sys.path.insert(0, sys.argv[1])
    import zq_host

    def threads():
        names = []
        for tid in os.listdir("/proc/self/task"):
            try:
                with open(f"/proc/self/task/{tid}/comm") as comm:
                    names.append(comm.read())
            except FileNotFoundError:
                pass
        return [len(names), sum(name.startswith("zq-") for name in names)]

    def message(call, argument):
        try:
            call(argument)
        except zq_host.CallFailed as failure:
            return failure.message
        return None

    library = zq_host.ZqLibrary(os.environ["ZQ_LIBRARY"])
    steps = [("loaded", None, threads())]
    for name, call, argument in json.loads(sys.argv[2]):
        text = message(getattr(library, call), argument)
        steps.append((name, text, threads()))
    print(json.dumps(steps))
""")


class SdkCoreBuildTest(unittest.TestCase):
    """The SDK core starts the HTTP fetcher's I/O thread when it is built."""

    def run_fresh(self, calls):
        completed = subprocess.run(
            [sys.executable, "-c", FRESH_PROCESS_SCRIPT, os.path.dirname(zq_host.__file__),
             json.dumps(calls)],
            capture_output=True, text=True, timeout=120, env=os.environ)
        self.assertEqual(completed.returncode, 0, completed.stderr)
        return json.loads(completed.stdout)

    def test_arguments_that_do_not_read_build_nothing(self):
        steps = self.run_fresh([
            ["config", "init_client", "not json"],
            ["invocation", "invoke", "{}"],
            ["client id", "release_client", '"0"'],
        ])
        loaded = steps[0][2]
        self.assertEqual([s[1] for s in steps[1:]],
                         ["expected ident at line 1 column 2",
                          "missing field `invocation` at line 1 column 2",
                          'invalid type: string "0", expected u64 at line 1 column 3'])
        self.assertEqual([s[2] for s in steps], [loaded] * 4, "no thread was started")

    def test_first_readable_argument_builds_the_core_once(self):
        for first in (["invalid config", "init_client", config(integrationName="")],
                      ["unknown client", "invoke", invocation({"name": "VaultsListAll",
                                                               "parameters": {}}, 3)],
                      ["unknown id", "release_client", "3"]):
            with self.subTest(first=first[0]):
                steps = self.run_fresh([first, ["again", "release_client", "3"]])
                loaded, built, again = (s[2][1] for s in steps)
                # Counted by name: a sanitizer's runtime may start a thread
                # of its own with the first one the library starts.
                self.assertEqual(built, loaded + 1, "the I/O thread started")
                self.assertEqual(again, built, "built only once")
                self.assertEqual(steps[2][1], COULD_NOT_DROP)


if __name__ == "__main__":
    unittest.main()
