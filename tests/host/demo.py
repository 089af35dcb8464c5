"""Demo host: loads libzq_uniffi_core, checks that its interface is the one
this host was written for, and shows what it reports.

Usage: demo.py <path to libzq_uniffi_core.so>"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import zq_host  # noqa: E402


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    library = zq_host.ZqLibrary(argv[1])
    print(f"contract version: {library.contract_version()}")
    for function, record in zq_host.CHECKSUMMED_FUNCTIONS.items():
        print(f"checksum {function}: {library.checksum(function):#06x}"
              f" (record {len(library.metadata_record(record))} bytes)")
    try:
        library.check_interface()
    except RuntimeError as mismatch:
        print(f"interface mismatch: {mismatch}", file=sys.stderr)
        return 1
    print("interface check: contract version and checksums match the exported records")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
