"""The public header as a binding generator reads it: cffi's cdef takes the
header's text with only its preprocessor lines dropped, and the functions it
declares must be exactly the functions the built library exports, each one
found when the library is loaded. The header's path comes from
ZQ_PUBLIC_HEADER, the library's from ZQ_LIBRARY."""

import os
import subprocess
import unittest

import cffi


def without_preprocessor_lines(text):
    """`text` less its preprocessor lines, a line ending in a backslash
    carrying its directive on to the next."""
    kept = []
    continued = False
    for line in text.splitlines():
        directive = continued or line.lstrip().startswith("#")
        continued = directive and line.rstrip().endswith("\\")
        if not directive:
            kept.append(line)
    return "\n".join(kept)


def exported_symbols(library):
    """{name: nm type letter} of the symbols the library defines and
    exports."""
    listing = subprocess.run(["nm", "--dynamic", "--defined-only", library],
                             check=True, capture_output=True, text=True).stdout
    symbols = {}
    for line in listing.splitlines():
        fields = line.split()
        if len(fields) == 3:
            symbols[fields[2]] = fields[1]
    return symbols


class HeaderAsCdef(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        with open(os.environ["ZQ_PUBLIC_HEADER"], encoding="utf-8") as header:
            cls.declarations = without_preprocessor_lines(header.read())
        cls.ffi = cffi.FFI()
        cls.ffi.cdef(cls.declarations)
        cls.library_path = os.environ["ZQ_LIBRARY"]
        cls.library = cls.ffi.dlopen(cls.library_path)
        cls.exported = exported_symbols(cls.library_path)

    def declared(self, functions):
        """The names cdef declared: its functions, or else its data."""
        return {
            name for name in dir(self.library)
            if (self.ffi.typeof(getattr(self.library, name)).kind == "function") == functions
        }

    def test_declared_functions_are_the_exported_functions(self):
        exported = {name for name, kind in self.exported.items() if kind in "Tt"}
        declared = self.declared(functions=True)
        self.assertEqual(declared - exported, set(), "declared, not exported")
        self.assertEqual(exported - declared, set(), "exported, not declared")

    def test_declared_records_are_the_exported_data(self):
        exported = {name for name, kind in self.exported.items() if kind not in "Tt"}
        self.assertEqual(self.declared(functions=False), exported)

    def test_declared_signatures_call_through(self):
        # The contract version through the declaration cdef read.
        self.assertEqual(self.library.ffi_zq_uniffi_core_uniffi_contract_version(), 25)
        status = self.ffi.new("ZqCallStatus*")
        text = b"cdef"
        buffer = self.library.ffi_zq_uniffi_core_rustbuffer_from_bytes(
            {"len": len(text), "data": self.ffi.from_buffer("uint8_t[]", text)}, status)
        self.assertEqual(status.code, 0)
        self.assertEqual(self.ffi.buffer(buffer.data, buffer.len)[:], text)
        self.library.ffi_zq_uniffi_core_rustbuffer_free(buffer, status)
        self.assertEqual(status.code, 0)


if __name__ == "__main__":
    unittest.main()
