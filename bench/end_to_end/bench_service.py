#!/usr/bin/python3
"""The test service, seeded for the end-to-end benchmark, in a process of its
own.

It starts the test service (HTTP and HTTPS on loopback) in this process,
makes one service account with vaults of the sizes asked for, and writes a
fixture file for the benchmark host: the addresses, the CA, the account's
token, and the material the host needs to time the floor on the same data
(the vault keys, every vault's item-overview answer in clear, the wrapped
vault key and the RSA key that unwraps it, one item's two encrypted
documents, the SRP exponent; each vault's answer in a file of its own).
Then it serves until SIGTERM or SIGINT.

Usage: bench_service.py --fixture FILE [--items 1000,10000]
"""

import argparse
import json
import os
import signal
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "service"))

import zq_service_crypto as crypto  # noqa: E402
import zq_test_service  # noqa: E402
from cryptography.hazmat.primitives import serialization  # noqa: E402
from zq_service_records import RequestLog, json_text  # noqa: E402

OVERVIEWS_ROUTE = "/api/v1/vault/{vault}/items/overviews"


class RecentRequestLog(RequestLog):
    """Keeps only the last few records: a benchmark sends thousands of
    requests whose answers run to megabytes, and nobody reads them."""

    KEPT = 16

    def start(self, **fields):
        record = super().start(**fields)
        with self._lock:
            del self._records[: -self.KEPT]
        return record


def seed_vault(service, account, name, count):
    """A vault of `count` logins, each with a website and a tag, shaped like
    ordinary entries (about 120 bytes of overview)."""
    vault = service.create_vault(account, name)
    for n in range(count):
        service.create_item(
            account, vault, f"Account {n:05d}",
            username=f"user{n}@example.com", password=f"pw-{n:05d}-correct-horse",
            urls=[{"url": f"https://service{n:05d}.example.com/login", "label": "website"}],
            tags=[f"team/{n % 17}"],
        )
    return vault


def overviews_answer(service, account, vault):
    """The overviews answer in clear, as the route writes it."""
    route = next(r for r in service.routes if r.template == OVERVIEWS_ROUTE and r.method == "GET")
    context = zq_test_service.RequestContext(
        service=service, record=None, method="GET", path="", query=None,
        params={"vault": vault.uuid}, headers={}, plaintext=b"", account=account)
    return json_text(route.handler(context).json).decode("utf-8")


def answer_file(fixture_path, vault, text):
    """Writes a vault's overviews answer beside the fixture and gives its
    path: the host reads the fixture without megabytes of text, so that its
    memory measurement starts from an ordinary heap."""
    path = f"{fixture_path}.{vault.uuid}.answer.json"
    write_atomically(path, text)
    return path


def fixture(service, account, vaults, scheme, fixture_path):
    keyset = service.keysets_of(account)[-1]
    resolved_vault = vaults[0]
    resolved_item = next(iter(resolved_vault.items.values()))
    return {
        "base_url": service.base_url(scheme),
        "ca_file": service.ca_file,
        "token": service.token(account, scheme),
        "srp_x": crypto.srp_hex(account.srp_x),
        "vaults": [
            {
                "uuid": vault.uuid,
                "items": len(vault.items),
                "key": crypto.b64url(vault.key),
                "key_id": vault.key_id,
                "overviews_answer_file": answer_file(
                    fixture_path, vault, overviews_answer(service, account, vault)),
            }
            for vault in vaults
        ],
        "resolve": {
            "reference": f"zq://{resolved_vault.uuid}/{resolved_item.uuid}/password",
            "vault_id": resolved_vault.uuid,
            "item_id": resolved_item.uuid,
            "enc_vault_key": json.dumps(resolved_vault.grants[account.user_uuid].enc_vault_key),
            "rsa_alg": keyset.rsa_alg,
            "rsa_key_pem": keyset.rsa_key.private_bytes(
                serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                serialization.NoEncryption()).decode("ascii"),
            "enc_overview": json.dumps(resolved_item.enc_overview),
            "enc_details": json.dumps(resolved_item.enc_details),
        },
    }


def write_atomically(path, text):
    temporary = path + ".partial"
    with open(temporary, "w") as out:
        out.write(text)
    os.replace(temporary, path)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--fixture", required=True, help="where to write the fixture (JSON)")
    parser.add_argument("--items", default="1000,10000", help="item counts of the vaults, comma-separated")
    parser.add_argument("--scheme", default="https", choices=("http", "https"))
    args = parser.parse_args(argv)
    counts = [int(count) for count in args.items.split(",")]

    # Every thread inherits the mask, so the signals wait for sigwait below.
    stop_signals = {signal.SIGTERM, signal.SIGINT}
    signal.pthread_sigmask(signal.SIG_BLOCK, stop_signals)
    service = zq_test_service.TestService()
    service.requests = RecentRequestLog()
    service.start()
    account = service.create_account(throttle=True, iterations=1000)
    vaults = [seed_vault(service, account, f"Bench {count}", count) for count in counts]

    write_atomically(args.fixture,
                     json.dumps(fixture(service, account, vaults, args.scheme, args.fixture)))
    signal.sigwait(stop_signals)
    service.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
