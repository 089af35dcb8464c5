"""The host guide's examples, run against the test service through the built
library, so that the guide cannot drift from the code.

docs/host-guide.md marks each example with an HTML comment
`<!-- example: NAME -->`, followed by a request block whose info string
names the call (```json init_client, ```json invoke, ```text release_client)
and an outcome block: ```json answer (compared as JSON: same keys in the
same order, same values), ```text answer (the exact text) or ```text error
("status N" on the first line, the message on the rest). The examples run
in the guide's order in a fresh process, so the first client is 0.

Values in angle brackets are placeholders: those of the fixture below are
put into requests and expected answers; `<new item id>` is taken from the
first answer that shows it; `<current code>` is any six-digit code.

Runs in a process of its own (ctest host-guide): the service's certificate
authority must be in SSL_CERT_FILE before the library's core is built."""

import json
import os
import re
import subprocess
import sys
import unittest

import zq_host
from zq_host import CallFailed

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(HERE, "..", "service"))
from zq_test_service import TestService  # noqa: E402

CALLS = ("init_client", "invoke", "release_client")
OUTCOMES = ("answer", "error")
PLACEHOLDER = re.compile(r"<[a-z][a-z ]*>")
# Placeholders whose value the library makes: the form it must have, and
# whether the first value seen stands for all later uses.
MADE_BY_THE_LIBRARY = {
    "<new item id>": (re.compile(r"[a-z0-9]{26}"), True),
    "<current code>": (re.compile(r"[0-9]{6}"), False),
}


class GuideError(Exception):
    """The guide's examples are not marked up as this test reads them."""


class Example:
    def __init__(self, name, line):
        self.name = name
        self.line = line
        self.call = None
        self.request = None
        self.outcome = None
        self.expected = None


def read_examples(text):
    """The examples of a guide text, in order."""
    examples = []
    current = None
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        line = lines[i]
        marker = re.fullmatch(r"<!-- example: ([a-z0-9-]+) -->", line.strip())
        if marker:
            current = Example(marker.group(1), i + 1)
            examples.append(current)
            i += 1
            continue
        if line.startswith("#"):
            current = None
        fence = re.fullmatch(r"```(\S*)\s*(.*)", line)
        if not fence:
            i += 1
            continue
        role = fence.group(2).strip()
        body = []
        i += 1
        while i < len(lines) and lines[i] != "```":
            body.append(lines[i])
            i += 1
        if i == len(lines):
            raise GuideError(f"line {len(lines)}: a code block is not closed")
        i += 1
        if not role:
            continue
        if current is None:
            raise GuideError(f"a ```{role} block outside an example")
        content = "\n".join(body)
        if role in CALLS:
            if current.call is not None:
                raise GuideError(f"example {current.name}: two requests")
            current.call, current.request = role, content
        elif role in OUTCOMES:
            if current.call is None or current.outcome is not None:
                raise GuideError(f"example {current.name}: an outcome without its request")
            current.outcome = (fence.group(1), role)
            current.expected = content
        else:
            raise GuideError(f"example {current.name}: unknown block role {role!r}")
    for example in examples:
        if example.call is None or example.outcome is None:
            raise GuideError(f"example {example.name} (line {example.line}) lacks its request"
                             " or its outcome")
    names = [example.name for example in examples]
    if len(set(names)) != len(names):
        raise GuideError("two examples share a name")
    return examples


def fill(text, bindings):
    """`text` with every bound placeholder replaced by its value."""
    return PLACEHOLDER.sub(lambda m: bindings.get(m.group(0), m.group(0)), text)


def match(expected, actual, bindings, path="answer"):
    """Raises AssertionError where `actual` differs from the guide's
    `expected`; binds placeholders the library made."""
    if isinstance(expected, dict):
        if not isinstance(actual, dict) or list(expected) != list(actual):
            shown = list(actual) if isinstance(actual, dict) else actual
            raise AssertionError(f"{path}: keys {shown!r}, the guide shows {list(expected)}")
        for key in expected:
            match(expected[key], actual[key], bindings, f"{path}.{key}")
    elif isinstance(expected, list):
        if not isinstance(actual, list) or len(actual) != len(expected):
            raise AssertionError(f"{path}: {actual!r}, the guide shows {len(expected)} elements")
        for index, (want, got) in enumerate(zip(expected, actual)):
            match(want, got, bindings, f"{path}[{index}]")
    elif isinstance(expected, str) and PLACEHOLDER.fullmatch(expected):
        if expected in bindings:
            match(bindings[expected], actual, bindings, path)
            return
        if expected not in MADE_BY_THE_LIBRARY:
            raise AssertionError(f"{path}: the guide's placeholder {expected} is unknown"
                                 " to this test")
        form, kept = MADE_BY_THE_LIBRARY[expected]
        if not isinstance(actual, str) or not form.fullmatch(actual):
            raise AssertionError(f"{path}: {actual!r} is not a {expected}")
        if kept:
            bindings[expected] = actual
    elif type(expected) is not type(actual) or expected != actual:
        raise AssertionError(f"{path}: {actual!r}, the guide shows {expected!r}")


def check_outcome(example, code, text, bindings):
    """Compares one call's outcome (status code, answer or message) with the
    example's outcome block."""
    language, role = example.outcome
    if role == "error":
        first, _, message = example.expected.partition("\n")
        status = re.fullmatch(r"status ([0-9])", first)
        if not status:
            raise GuideError(f"example {example.name}: an error block begins with 'status N'")
        if (code, text) != (int(status.group(1)), fill(message, bindings)):
            raise AssertionError(f"status {code}: {text!r}; the guide shows status"
                                 f" {status.group(1)}: {fill(message, bindings)!r}")
        return
    if code != zq_host.STATUS_SUCCESS:
        raise AssertionError(f"status {code}: {text!r}; the guide shows an answer")
    if language == "json":
        match(json.loads(fill(example.expected, bindings)), json.loads(text), bindings)
    elif text != fill(example.expected, bindings):
        raise AssertionError(f"answer {text!r}, the guide shows {example.expected!r}")


def invoked_names(example):
    """The operation an invoke example names."""
    parameters = json.loads(PLACEHOLDER.sub("x", example.request))["invocation"]["parameters"]
    return parameters["name"]


def read_file(*path):
    with open(os.path.join(ROOT, *path), encoding="utf-8") as source:
        return source.read()


def source_strings(path, start, end="};"):
    """The string literals of a source file between `start` and the next
    `end`."""
    text = read_file(path)
    begin = text.index(start)
    return re.findall(r'"([^"]*)"', text[begin:text.index(end, begin)])


def operation_names(variant):
    """The names of the operations of an invocation variant, in index
    order: each operation's kName in invocations.h."""
    text = read_file("ffi", "zq-sdk-core", "invocations.h")
    operations = re.search(rf"using {variant} = std::variant<([^>]*)>;", text).group(1)
    return [re.search(rf'struct {operation} {{\s*static constexpr std::string_view kName = "([^"]*)";',
                      text).group(1)
            for operation in re.findall(r"\w+", operations)]


def exported_names():
    text = read_file("ffi", "zq-uniffi-core", "exports.map")
    return set(re.findall(r"^\s*(\w+);", text, re.M)) - {"local"}


def uncovered(examples, guide_text):
    """What the guide fails to show of what the code defines: operations
    without an example (the authenticated ones with a successful one),
    configuration keys missing from the table or the signing-in example,
    and exported names that the library does not export."""
    missing = []
    answered = {invoked_names(e) for e in examples
                if e.call == "invoke" and e.outcome[1] == "answer"}
    invoked = {invoked_names(e) for e in examples if e.call == "invoke"}
    for name in operation_names("AuthenticatedInvocation"):
        if name not in answered:
            missing.append(f"operation {name} has no example with an answer")
    for name in operation_names("UnauthenticatedInvocation"):
        if name not in invoked:
            missing.append(f"operation {name} has no example")
    signing_in = [e for e in examples if e.call == "init_client" and e.outcome[1] == "answer"]
    config = json.loads(PLACEHOLDER.sub("x", signing_in[0].request)) if signing_in else {}
    for key in source_strings("zq-device/client_config.cc", "zq_json::Field config_field(",
                              end="\n}\n"):
        if not re.search(rf"^\| [0-9]+ \| `{key}` \|", guide_text, re.M):
            missing.append(f"configuration key {key} is not in the table")
        if key not in config:
            missing.append(f"configuration key {key} is not in the signing-in example")
    exported = exported_names()
    for name in sorted(set(re.findall(r"\b(?:ffi|uniffi)_zq_uniffi_core_\w+", guide_text))):
        if name not in exported:
            missing.append(f"{name} is not exported")
    return missing


def guide_text():
    return read_file("docs", "host-guide.md")


def c_blocks(text):
    """The C code blocks of a guide text."""
    return re.findall(r"^```c\n(.*?)^```$", text, re.M | re.S)


def compile_c(code):
    """Compiler messages for a C block compiled against the public header
    in strict C11 (empty when it compiles cleanly)."""
    compiler = os.environ.get("ZQ_C_COMPILER", "cc")
    header_dir = os.path.join(ROOT, "ffi", "zq-uniffi-core")
    completed = subprocess.run(
        [compiler, "-std=c11", "-pedantic", "-Wall", "-Wextra", "-Werror",
         "-Wno-unused-function", "-fsyntax-only", "-I", header_dir, "-x", "c", "-"],
        input=code, capture_output=True, text=True, timeout=60)
    return completed.stderr if completed.returncode else ""


class GuideCodeTest(unittest.TestCase):
    def test_the_c_code_compiles_against_the_header(self):
        blocks = c_blocks(guide_text())
        self.assertTrue(blocks, "the guide shows C code")
        for code in blocks:
            with self.subTest(code=code[:60]):
                self.assertEqual(compile_c(code), "")
        self.assertIn("error", compile_c(blocks[0].replace("ZqCallStatus", "CallStatus")),
                      "a name the header lacks fails")


class GuideReaderTest(unittest.TestCase):
    """The checks above find what they are meant to find."""

    GOOD = ("<!-- example: one -->\n```json invoke\n{}\n```\n```text error\nstatus 1\nx\n```\n")

    def test_marked_examples_are_read_and_bad_markup_is_refused(self):
        example, = read_examples("intro\n```c\nint x;\n```\n" + self.GOOD)
        self.assertEqual(
            (example.name, example.call, example.request, example.outcome, example.expected),
            ("one", "invoke", "{}", ("text", "error"), "status 1\nx"))
        cases = [
            ("```json invoke\n{}\n```\n", "outside an example"),
            ("<!-- example: a -->\n```json invoke\n{}\n```\n", "lacks its request or its outcome"),
            ("<!-- example: a -->\n```json answer\n{}\n```\n", "without its request"),
            ("<!-- example: a -->\n```json invoke\n{}\n```\n## Next\n```text answer\n\n```\n",
             "outside an example"),
            ("<!-- example: a -->\n```json invokes\n{}\n```\n", "unknown block role"),
            (self.GOOD + self.GOOD, "share a name"),
            ("<!-- example: a -->\n```json invoke\n{}\n", "not closed"),
        ]
        for text, message in cases:
            with self.subTest(text=text):
                with self.assertRaisesRegex(GuideError, message):
                    read_examples(text)

    def test_answers_must_match_in_keys_order_and_values(self):
        made = "abcdefghijklmnopqrstuvwxyz"
        cases = [
            ({"a": 1, "b": [True, None]}, {"a": 1, "b": [True, None]}, None),
            ({"a": 1, "b": 2}, {"b": 2, "a": 1}, "keys"),
            ({"a": 1}, {"a": 1, "c": 2}, "keys"),
            ([1, 2], [1], "2 elements"),
            ({"v": 1}, {"v": True}, "answer.v"),
            ({"v": "1"}, {"v": 1}, "answer.v"),
            ({"id": "<vault id>"}, {"id": "v" * 26}, None),
            ({"id": "<vault id>"}, {"id": made}, "answer.id"),
            ({"id": "<new item id>"}, {"id": made}, None),
            ({"id": "<new item id>"}, {"id": "A" * 26}, "not a <new item id>"),
            ({"code": "<current code>"}, {"code": "12345"}, "not a <current code>"),
            ({"x": "<something else>"}, {"x": "y"}, "unknown to this test"),
        ]
        for expected, actual, failure in cases:
            with self.subTest(expected=expected, actual=actual):
                bindings = {"<vault id>": "v" * 26}
                if failure is None:
                    match(expected, actual, bindings)
                else:
                    with self.assertRaisesRegex(AssertionError, re.escape(failure)):
                        match(expected, actual, bindings)
        bindings = {}
        match({"id": "<new item id>", "code": "<current code>"}, {"id": made, "code": "123456"},
              bindings)
        self.assertEqual(bindings, {"<new item id>": made}, "codes change, ids stay")

    def test_what_the_guide_lacks_is_reported(self):
        text = guide_text()
        examples = read_examples(text)
        self.assertEqual(uncovered(examples, text), [])
        without_delete = [e for e in examples if not (e.call == "invoke"
                                                      and invoked_names(e) == "ItemsDelete")]
        self.assertEqual(uncovered(without_delete, text),
                         ["operation ItemsDelete has no example with an answer"])
        cut = text.replace("| 10 | `architecture` |", "| 10 | architecture |")
        cut = cut.replace("  \"architecture\": \"x86_64\"\n}\n```\n```text answer",
                          "  \"arch\": \"x86_64\"\n}\n```\n```text answer")
        cut += "\nSee `ffi_zq_uniffi_core_rust_future_poll_string`.\n"
        self.assertEqual(uncovered(read_examples(cut), cut), [
            "configuration key architecture is not in the table",
            "configuration key architecture is not in the signing-in example",
            "ffi_zq_uniffi_core_rust_future_poll_string is not exported",
        ])


class GuideExamplesTest(unittest.TestCase):
    """Every example of the guide, in order, on one account with the
    vaults and the item the guide describes."""

    def setUp(self):
        self.service = TestService(http=False).start()
        self.addCleanup(self.service.stop)
        os.environ["SSL_CERT_FILE"] = self.service.ca_file
        self.library = zq_host.ZqLibrary(os.environ["ZQ_LIBRARY"])
        service = self.service
        account = service.create_account(iterations=1000, throttle=True)
        production = service.create_vault(account, "Production")
        staging = service.create_vault(account, "Staging")
        database = service.create_item(
            account, production, "Database", username="app", password="s3cret-Pa55",
            urls=[{"url": "https://db.example.com", "label": "console", "mode": "default"}],
            tags=["db"], sections=[{"id": "conn", "title": "Connection", "fields": [
                {"id": "host", "title": "host", "type": "string", "value": "db.example.com"},
                {"id": "TOTP_otp", "title": "one-time password", "type": "totp",
                 "value": "JBSWY3DPEHPK3PXP"}]}])
        self.bindings = {
            "<token>": service.token(account, "https"),
            "<vault id>": production.uuid,
            "<staging vault id>": staging.uuid,
            "<item id>": database.uuid,
        }

    def call(self, example):
        """(status code, answer or message) of the example's request."""
        request = fill(example.request, self.bindings)
        unknown = PLACEHOLDER.findall(request)
        if unknown:
            raise GuideError(f"example {example.name}: no value for {unknown}")
        try:
            answer = getattr(self.library, example.call)(request)
        except CallFailed as failure:
            return failure.code, failure.message
        return zq_host.STATUS_SUCCESS, "" if answer is None else answer

    def test_every_example_gives_the_answer_the_guide_shows(self):
        examples = read_examples(guide_text())
        for example in examples:
            with self.subTest(example=example.name):
                code, text = self.call(example)
                check_outcome(example, code, text, self.bindings)
        self.assertEqual(self.service.requests.findings(), [])


if __name__ == "__main__":
    unittest.main()
