"""A host that exits with a future pending: it signs in against a service
that answers late, polls once (the continuation is stored) and ends the
interpreter. The answer arrives while the interpreter is finalizing; the
thread that calls the continuation then meets an interpreter that ends it
(forced unwinding) when the callback asks for the interpreter lock. The
process must still exit with status 0.

Usage: exit_with_pending_future.py TOKEN (ZQ_LIBRARY names the library)."""

import ctypes
import json
import os
import sys
import time

import host_requests
import zq_host


class SlowFinalization:
    """Keeps the interpreter finalizing (its lock released) long enough for
    the late answer to arrive meanwhile."""

    def __del__(self):
        time.sleep(1.0)


def main(token):
    library = zq_host.ZqLibrary(os.environ["ZQ_LIBRARY"])
    handle = library.start("init_client", json.dumps(host_requests.client_config(token)))
    codes = []
    library.poll(handle, codes.append)
    # The library object and its callback stay alive through finalization,
    # as a host's bindings kept in a module would until the very end.
    ctypes.pythonapi.Py_IncRef(ctypes.py_object(library))
    return codes


sleeper = SlowFinalization()
print("stored" if not main(sys.argv[1]) else "finished early", flush=True)
