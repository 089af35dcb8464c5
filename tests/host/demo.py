"""Demo host: loads libzq_uniffi_core, checks that its interface is the one
this host was written for, and runs the library's main job against the test
service over HTTPS: sign in, list vaults, create an item, read it, resolve a
secret reference to it. The service is started here and stopped at the end.

Usage: demo.py <path to libzq_uniffi_core.so>"""

import json
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import host_requests  # noqa: E402
from service_process import start_service, stop_service  # noqa: E402
import zq_host  # noqa: E402

def check_interface(library):
    print(f"contract version: {library.contract_version()}")
    for function, record in zq_host.CHECKSUMMED_FUNCTIONS.items():
        print(f"checksum {function}: {library.checksum(function):#06x}"
              f" (record {len(library.metadata_record(record))} bytes)")
    library.check_interface()
    print("interface check: contract version and checksums match the exported records")


def invoke(library, client_id, name, **parameters):
    return library.invoke(host_requests.invocation(client_id, name, **parameters))


def show(step, text):
    print(f"\n== {step}\n{text}")


def run_demo(library, account):
    config = host_requests.client_config(
        account["token"], integrationName="Demo host",
        osVersion=os.uname().release.split("-")[0])
    client_id = library.init_client(json.dumps(config))
    show("init_client: signed in as " + account["email"], "client id " + client_id)
    try:
        vaults = invoke(library, client_id, "VaultsListAll")
        show("VaultsListAll", vaults)
        demo_vault = next(v for v in json.loads(vaults) if v["title"] == "Demo")

        show("ItemsListAll in vault Demo", invoke(library, client_id, "ItemsListAll",
                                                  vault_id=demo_vault["id"]))

        params = {
            "category": "Login", "vaultId": demo_vault["id"], "title": "Created by the demo",
            "fields": [
                {"id": "username", "title": "username", "fieldType": "Text",
                 "value": "demo-user", "sectionId": None, "details": None},
                {"id": "password", "title": "password", "fieldType": "Concealed",
                 "value": "a created secret", "sectionId": None, "details": None},
                {"id": "api-key", "title": "API key", "fieldType": "Concealed",
                 "value": "key-1234", "sectionId": "keys", "details": None}],
            "sections": [{"id": "keys", "title": "Keys"}],
            "tags": ["demo"],
            "websites": [{"url": "https://example.com", "label": "website",
                          "autofillBehavior": "AnywhereOnWebsite"}],
        }
        created = invoke(library, client_id, "ItemsCreate", params=params)
        show("ItemsCreate", created)
        item_id = json.loads(created)["id"]

        show("ItemsGet", invoke(library, client_id, "ItemsGet", vault_id=demo_vault["id"],
                                item_id=item_id))

        for reference in (f"zq://{demo_vault['id']}/{item_id}/password",
                          "zq://Demo/Created by the demo/Keys/API key",
                          "zq://Demo/Demo login/one-time password?attribute=totp"):
            show(f"SecretsResolve {reference}",
                 invoke(library, client_id, "SecretsResolve", secret_reference=reference))
    finally:
        library.release_client(client_id)
        show("release_client", f"client {client_id} released")


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    with tempfile.TemporaryDirectory(prefix="zq-demo-") as directory:
        print("starting the test service (HTTPS on loopback)...")
        process, description = start_service(
            os.path.join(directory, "service.json"),
            "--tls", "--throttle", "--demo", "--iterations", "10000")
        try:
            print(f"test service at {description['base_url']}")
            # The library reads the certificate locations when its core is
            # built, so the service's authority must be set before that.
            os.environ["SSL_CERT_FILE"] = description["ca_file"]
            library = zq_host.ZqLibrary(argv[1])
            try:
                check_interface(library)
            except RuntimeError as mismatch:
                print(f"interface mismatch: {mismatch}", file=sys.stderr)
                return 1
            try:
                run_demo(library, description["accounts"][0])
            except zq_host.CallFailed as failure:
                print(f"\nfailed: {failure}", file=sys.stderr)
                return 1
        finally:
            stop_service(process)
            print("\ntest service stopped")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
