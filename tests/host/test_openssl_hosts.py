"""Hosts whose own executable exports a copy of OpenSSL (openssl_host.c):
the calls to OpenSSL of every object loaded plainly then bind to the
executable's copy wherever it has the function. Where the library's calls,
libcurl's, or those of the OpenSSL libraries they reach are split between
two copies, the library refuses at once with a status 1 naming the conflict
and the loading that works (for every operation, with nothing started); on
one whole copy of OpenSSL 3 it works, loaded plainly; loaded with
RTLD_DEEPBIND before any other library that uses OpenSSL, it works on its
own OpenSSL."""

import os
import subprocess
import tempfile
import unittest

from service_process import start_service, stop_service

HOSTS = {name: os.environ.get(f"ZQ_OPENSSL_HOST_{name.upper()}")
         for name in ("part", "whole", "tls", "none")}
OTHER_OPENSSL = os.environ.get("ZQ_OTHER_OPENSSL")
# A library linked to load at a fixed high address: the dynamic linker
# places it lower (its load bias is "negative").
FIXED_ADDRESS = os.environ.get("ZQ_LOADED_OBJECT_FIXED_ADDRESS")
NO_DEEPBIND = os.environ.get("ZQ_NO_DEEPBIND") == "1"

LIBCRYPTO = "/libcrypto.so.3"
LIBCURL = "/libcurl.so.4"

SPLIT = ("the library cannot run in this process: its calls to OpenSSL are split between two"
         " copies of it (")
LOAD_PLAINLY = (
    "; load it plainly, so that it runs on the OpenSSL of the host's executable (Node.js with"
    " koffi: koffi.load(path); Python with ctypes: ctypes.CDLL(path); Python with cffi:"
    " ffi.dlopen(path); Go with cgo, C: dlopen(path, RTLD_NOW); Rust with libloading:"
    " Library::new(path))")
LOAD_WITH_DEEPBIND_FIRST = (
    "; load it with RTLD_DEEPBIND, before any other library that uses OpenSSL, so that it runs"
    " on the OpenSSL it was built for (Node.js with koffi: koffi.load(path, {deep: true}); Python"
    " with ctypes: ctypes.CDLL(path, os.RTLD_NOW | os.RTLD_DEEPBIND); Python with cffi:"
    " ffi.dlopen(path, ffi.RTLD_NOW | ffi.RTLD_DEEPBIND); Go with cgo, C: dlopen(path, RTLD_NOW |"
    " RTLD_DEEPBIND); Rust with libloading: Library::open(Some(path), RTLD_NOW | RTLD_DEEPBIND))")

SERVED = ["init_client: client 0", "VaultsListAll: []", "release_client: released"]
HOST_TLS = "host TLS: HTTP/1.1 404 Not Found"


def refused(remedy, *conflict):
    """Every operation refused with a split whose text holds each of
    `conflict` and ends with `remedy`."""
    return ("refused", remedy, conflict)


# host, loading, a library loaded first (an addon's OpenSSL, plainly or
# with RTLD_DEEPBIND), outcome
CASES = [
    # Linked with part of libcrypto: the library's own calls are split.
    ("part", "plain", None,
     refused(LOAD_WITH_DEEPBIND_FIRST, ", called by the library, reaches the host's executable",
             ", called by the library, reaches /")),
    ("part", "deep", None, SERVED),
    # All of OpenSSL 3: it serves, also with the system's libcurl loaded first.
    ("whole", "plain", None, SERVED),
    ("whole", "plain", ("libcurl.so.4", "plain"), SERVED),
    # Loaded with RTLD_DEEPBIND after the system's libcrypto was loaded
    # plainly: that libcrypto's calls of its own functions reach the
    # executable's copy.
    ("whole", "deep", ("libcrypto.so.3", "plain"),
     refused(LOAD_PLAINLY, ", called by the library, reaches /",
             LIBCRYPTO + ", reaches the host's executable")),
    # A host that does TLS itself, with what of libssl and libcrypto that
    # needs (it prints its own request's answer first): a few of libcurl's
    # calls reach only the system's copy.
    ("tls", "plain", None,
     refused(LOAD_WITH_DEEPBIND_FIRST, ", called by the library, reaches the host's executable",
             LIBCURL + ", reaches /")),
    ("tls", "deep", None, SERVED),
    # After another library loaded libcurl with RTLD_DEEPBIND, libcurl's
    # calls stay with the system's OpenSSL: loaded plainly, the library's
    # own reach the executable's copy; with RTLD_DEEPBIND all reach the
    # system's.
    ("whole", "plain", ("libcurl.so.4", "deep"),
     refused(LOAD_WITH_DEEPBIND_FIRST, ", called by the library, reaches the host's executable",
             LIBCURL + ", reaches /")),
    ("whole", "deep", ("libcurl.so.4", "deep"), SERVED),
    # After another library that the library does not use loaded OpenSSL
    # with RTLD_DEEPBIND (libssl here, as an addon linking libpq brings it),
    # the system's libssl and libcrypto call themselves; loaded plainly, the
    # library and libcurl call only the executable's copy: it runs.
    ("whole", "plain", ("libssl.so.3", "deep"), SERVED),
    # A library that the dynamic linker placed below the address it was
    # linked for is read where it is.
    ("whole", "plain", (FIXED_ADDRESS, "plain"), SERVED),
]


@unittest.skipUnless(all(HOSTS.values()) and FIXED_ADDRESS,
                     "the OpenSSL hosts were not built (no static libcrypto)")
class OpensslHostTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.directory = tempfile.TemporaryDirectory()
        cls.service, description = start_service(
            os.path.join(cls.directory.name, "service.json"), "--tls", "--iterations", "1000")
        cls.token = description["accounts"][0]["token"]
        cls.environment = dict(os.environ, SSL_CERT_FILE=description["ca_file"],
                               ZQ_HOST_TLS_PORT=str(description["https_port"]))

    @classmethod
    def tearDownClass(cls):
        stop_service(cls.service)
        cls.directory.cleanup()

    def run_host(self, host, loading, first):
        environment = dict(self.environment)
        if first is not None:
            environment["ZQ_LOAD_FIRST"] = first[0]
            if first[1] == "deep":
                environment["ZQ_LOAD_FIRST_DEEP"] = "1"
        run = subprocess.run([HOSTS[host], os.environ["ZQ_LIBRARY"], loading, self.token],
                             env=environment, capture_output=True, text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr[-3000:])
        return run.stdout.splitlines()

    def check_refused(self, lines, outcome):
        _, remedy, conflict = outcome
        self.assertEqual(len(lines), 3, lines)
        for line, call in zip(lines, ("init_client", "VaultsListAll", "release_client")):
            with self.subTest(call=call):
                self.assertTrue(line.startswith(f"{call}: status 1: {SPLIT}"), line)
                self.assertTrue(line.endswith(remedy), line)
                for part in conflict:
                    self.assertIn(part, line)

    def test_each_host_runs_or_is_refused_with_the_loading_that_works(self):
        for host, loading, first, outcome in CASES:
            with self.subTest(host=host, loading=loading, first=first):
                if "deep" in (loading, first and first[1]) and NO_DEEPBIND:
                    continue  # the sanitizers refuse RTLD_DEEPBIND
                lines = self.run_host(host, loading, first)
                if host == "tls":
                    self.assertEqual(lines[0], HOST_TLS)
                    lines = lines[1:]
                if isinstance(outcome, tuple):
                    self.check_refused(lines, outcome)
                else:
                    self.assertEqual(lines, outcome)

    def test_a_copy_of_openssl_loaded_globally_later_takes_none_of_the_librarys_calls(self):
        # Loaded with RTLD_LAZY (as libloading's Library::new loads), on a
        # host with no OpenSSL of its own: the check passes. A library that
        # brings a whole OpenSSL of its own is then loaded with RTLD_GLOBAL;
        # none of the library's calls may bind to it afterwards, while
        # libcurl's stay with the system's copy.
        with tempfile.TemporaryDirectory(prefix="zq-bindings-") as directory:
            environment = dict(self.environment, ZQ_LOAD_AFTER=OTHER_OPENSSL,
                               LD_DEBUG="bindings",
                               LD_DEBUG_OUTPUT=os.path.join(directory, "ld"))
            run = subprocess.run([HOSTS["none"], os.environ["ZQ_LIBRARY"], "lazy", self.token],
                                 env=environment, capture_output=True, text=True, timeout=120)
            self.assertEqual(run.returncode, 0, run.stderr[-3000:])
            lines = run.stdout.splitlines()
            self.assertTrue(lines[0].endswith("invalid client id"), lines)
            self.assertEqual(lines[1:], SERVED)
            bindings = []
            for name in os.listdir(directory):
                with open(os.path.join(directory, name), encoding="utf-8") as log:
                    bindings += [line for line in log if "binding file " in line]
        other = os.path.basename(OTHER_OPENSSL)
        taken = [line.strip() for line in bindings
                 if "libzq_uniffi_core" in line.split(" to ")[0] and other in line.split(" to ")[1]]
        self.assertEqual(taken[:5], [], f"{len(taken)} calls of the library bound to the other copy")


if __name__ == "__main__":
    unittest.main()
