#!/usr/bin/env python3
"""Writes the seed inputs of every fuzz target, taken from the unit tests and
their fixtures, into OUT/<target>/ (one file per input).

    fuzz/seeds.py OUT

Texts come from the string literals of the tests named below, filtered by
what the target reads; targets whose first input byte chooses a mode get
that byte in front. Run from anywhere; paths are from the repository root."""

import base64
import hashlib
import json
import pathlib
import re
import sys
import warnings

warnings.simplefilter("ignore", DeprecationWarning)  # stray escapes in C++ literals

ROOT = pathlib.Path(__file__).resolve().parent.parent


def literals(*patterns):
    """The string literals (raw and ordinary, escapes decoded) of the files."""
    texts = []
    for pattern in patterns:
        for path in sorted(ROOT.glob(pattern)):
            source = path.read_text()
            for match in re.finditer(r'R"(\w*)\((.*?)\)\1"', source, re.S):
                texts.append(match.group(2))
            for match in re.finditer(r'(?<![R\w])"((?:[^"\\\n]|\\.)*)"(?:sv)?', source):
                try:
                    texts.append(match.group(1).encode().decode("unicode_escape").encode("latin-1").decode())
                except (UnicodeDecodeError, UnicodeEncodeError):
                    texts.append(match.group(1))
    return texts


def fixture(name):
    return json.loads((ROOT / "zq-crypto/tests/fixtures" / name).read_text())


def compact(value):
    return json.dumps(value, separators=(",", ":"))


def json_like(text):
    return text[:1] in ("{", "[")


def token_record():
    """The service-account token record of the token parser's tests."""
    muk_k = base64.urlsafe_b64encode(bytes(range(1, 33))).decode().rstrip("=")
    return compact({
        "signInAddress": "example.com",
        "email": " Robot@Example.COM ",
        "secretKey": "A3-ABCDEF-GHJKLM-NPQRS-TVWXY-Z2345-6789A",
        "srpX": "1234abcd",
        "muk": {"kty": "oct", "kid": "mp", "alg": "A256GCM", "k": muk_k, "ext": True,
                "key_ops": ["encrypt", "decrypt"]},
        "userAuth": {"alg": "PBES2g-HS256", "iterations": 100000, "method": "SRPg-4096",
                     "salt": "c2FsdA"},
        "deviceUuid": "abcdefghijklmnopqrstuvwxyz",
        "throttleSecret": {"seed": "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
                           "uuid": "key-1"},
    })


def token():
    return "zqs_" + base64.b64encode(token_record().encode()).decode().rstrip("=")


def seeds():
    keychain = fixture("keychain.json")
    rsa_ec = fixture("rsa_ec.json")
    items = keychain["items"]
    overview = items[0]["jwe"] if isinstance(items[0]["jwe"], str) else compact(items[0]["jwe"])
    record = ('{"uuid":"itemaaaaaaaaaaaaaaaaaaaaaa","createdAt":"2026-12-16T11:55:01Z",'
              '"updatedAt":"2026-12-16T12:55:01+01:00","templateUuid":"001","changerUuid":"u1",'
              '"itemVersion":7,"encOverview":' + overview + ',"encDetails":' + overview + "}")

    yield "json", [t for t in literals("foundation/json/tests/*.cc") if t.strip()[:1] in '{["-0123456789tfn']
    yield "json", [compact(keychain), compact(rsa_ec)]
    yield "url", [t for t in literals("loose-url/tests/*.cc", "loose-url/tests/*.inc") if ":" in t]
    yield "encoding", literals("foundation/zq-encoding/tests/*.cc", "zq-totp/tests/base32_test.cc")
    yield "date", [t for t in literals("service-records/tests/date_time_test.cc") if re.match(r'"?-?\d{4}', t)]
    yield "date", ["@0 0 0", "@-377705116800 0 0", "@253402300799 999999999 -86340", "@1700000000 5 3600"]
    yield "secret_reference", [t for t in literals("zq-secret-reference/tests/*.cc", "ffi/zq-sdk-core/tests/*.cc")
                               if t.startswith("zq:")]
    yield "otpauth", [t for t in literals("zq-totp/tests/*.cc", "zq-secret-reference/tests/*.cc")
                      if "otp" in t or re.fullmatch(r"[A-Z2-7= -]{8,}", t)]
    yield "throttle_secret", [t for t in literals("throttle-token/tests/*.cc") if "seed" in t and json_like(t)]
    yield "throttle_secret", [compact(json.loads(token_record())["throttleSecret"])]
    yield "token", ["\x00" + token(), "\x01" + token_record()]
    yield "jwk", ["\x00" + compact(keychain["muk"]), "\x01" + compact(rsa_ec["rsa"]["jwk_oaep"]),
                  "\x01" + compact(rsa_ec["rsa"]["jwk_oaep256"]), "\x02" + compact(rsa_ec["ec"]["jwk_short_x"]),
                  "\x02" + compact(rsa_ec["ec"]["other_jwk"])]
    yield "jwk", ["\x03" + compact(k["pubKey"]) for k in keychain["keysets"] if "pubKey" in k]
    yield "jwk", ["\x04" + compact(k["spubKey"]) for k in keychain["keysets"] if k.get("spubKey")]
    yield "jwe_b", ["\x00" + (i["jwe"] if isinstance(i["jwe"], str) else compact(i["jwe"])) for i in items]
    yield "jwe_b", ["\x01" + i["plaintext"] for i in items]
    yield "jwe_b", ["\x02" + compact({**i["jwe"], "data": "@"}) for i in items if isinstance(i["jwe"], dict)]
    yield "jwe_b", ["\x02" + t for t in ['{"cty":"c","kid":"k","enc":"A256GCM","data":"@AQ=="}',
                                          '{"data":"@\\/A","cty":"c","kid":"k","enc":"A256GCM"}',
                                          '{"cty":"c",\n"kid":"k","enc":"A256GCM","data":"@",\n"iv":7}',
                                          '["c","k","A256GCM",null,"@A"]']]
    service = {"auth_test": "\x00\x01", "keyset_test": "\x02", "vault_item_test": "\x03\x04\x05",
               "listing_text_test": "\x05",
               "vault_metadata_test": "\x06\x07", "previews_test": "\x06\x07"}
    for test, selectors in service.items():
        texts = [t for t in literals(f"service-records/tests/{test}.cc") if json_like(t)]
        yield "service_records", [s + t for s in selectors for t in texts]
    yield "service_records", ["\x03" + '{"contentVersion":1,"item":' + record + "}"]
    listed = record[:record.index(',"encDetails":')] + "}"
    yield "service_records", ["\x05" + '{"contentVersion":1,"batchComplete":true,"items":[' + listed + ","
                              + listed.replace('"itemVersion":7', '"itemVersion":8,"trashed":"Y"') + "]}"]
    yield "service_records", ["\x03" + '{"contentVersion":1,"item":' + record[:-1] +
                              ',"fileReferences":[{"fileId":"f1","signature":"s1"},["f2","s2"]]}}']
    yield "item_json", [t for t in literals("model/zq-model-item/tests/*.cc", "zq-item-format/tests/*.cc")
                        if t.startswith("{")]
    yield "item_json", [i["plaintext"] for i in items]
    yield "listed_overview", [t for t in literals("model/zq-model-item/tests/*.cc") if t.startswith("{")]
    yield "listed_overview", [i["plaintext"] for i in items]
    yield "item_decryption", ["\x00" + (i["jwe"] if isinstance(i["jwe"], str) else compact(i["jwe"])) for i in items]
    yield "item_decryption", ["\x01" + i["plaintext"] for i in items]
    yield "item_decryption", ["\x01" + t for t in literals("model/zq-model-item/tests/item_json_test.cc")
                              if t.startswith("{")]
    yield "item_decryption", ["\x02" + record]
    yield "invoke", [t for t in literals("ffi/zq-sdk-core/tests/invoke_parameters_test.cc") if json_like(t)]
    yield "invoke", [compact({"invocation": {"clientId": 1, "parameters": {"name": name, "parameters": parameters}}})
                     for name, parameters in [
                         ("SecretsResolve", {"secret_references": ["zq://v/i/f"]}),
                         ("ItemsGet", {"vault_id": "v", "item_id": "i"}),
                         ("ItemsDelete", {"vault_id": "v", "item_id": "i"}),
                         ("ItemsListAll", {"vault_id": "v"}), ("VaultsListAll", {})]]
    # FuzzedDataProvider takes numbers from the end and texts from the front.
    yield "fetcher_answers", [
        "\x00" * 24, "\x01" * 24, "\xff" * 24, "".join(chr(i) for i in range(64)),
        "Date: x\\ Server: fuzz\\ HTTP/1.1 200 OK\\ Content-Length: 5\\" + "\x03\x01\x00\x02" * 6,
        "Transfer-Encoding: chunked\\ 5\r\nhello\r\n0\r\n\r\n\\" + "\x7f\x80\x11" * 8,
    ]
    yield "client_config", [t for t in literals("zq-device/tests/*.cc") if json_like(t)]
    yield "client_config", [compact({
        "serviceAccountToken": token(), "programmingLanguage": "Python", "sdkVersion": "0.1.0",
        "integrationName": "Fuzz", "integrationVersion": "1.0.0", "requestLibraryName": "none",
        "requestLibraryVersion": "1", "os": "linux", "osVersion": "6.1.0", "architecture": "x86_64"})]


def main(argv):
    out = pathlib.Path(argv[1])
    for target, texts in seeds():
        directory = out / target
        directory.mkdir(parents=True, exist_ok=True)
        for text in texts:
            data = text.encode("utf-8", "surrogateescape")
            (directory / hashlib.sha1(data).hexdigest()).write_bytes(data)


if __name__ == "__main__":
    main(sys.argv)
