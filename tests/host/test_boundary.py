"""Drives the exported C functions of libzq_uniffi_core as a host wrapper does."""

import ctypes
import os
import subprocess
import threading
import unittest

import zq_host
from zq_host import ByteBuffer, CallFailed, CallStatus, HostBytes

library = None

INT32_MAX = 2**31 - 1
# Never dereferenced: every call given it must refuse the buffer first.
BOGUS_POINTER = ctypes.cast(ctypes.c_void_p(0x10), ctypes.POINTER(ctypes.c_uint8))


def setUpModule():
    global library
    library = zq_host.ZqLibrary(os.environ["ZQ_LIBRARY"])


def empty_status():
    return CallStatus(0, ByteBuffer(0, 0, None))


def is_empty(buffer):
    return buffer.capacity == 0 and buffer.len == 0 and not buffer.data


class InterfaceTest(unittest.TestCase):
    def test_contract_version_is_25_on_every_call(self):
        self.assertEqual(library.contract_version(), 25)
        self.assertEqual(library.contract_version(), 25)

    def test_checksums_are_the_folded_fnv1a_of_the_exported_records(self):
        values = {}
        for function, record in zq_host.CHECKSUMMED_FUNCTIONS.items():
            data = library.metadata_record(record)
            values[function] = library.checksum(function)
            self.assertEqual(values[function], zq_host.folded_fnv1a64(data), function)
        self.assertEqual(len(set(values.values())), 3, values)
        library.check_interface()

    def test_records_describe_the_interface(self):
        self.assertEqual(library.metadata_record("UNIFFI_META_NAMESPACE_ZQ_UNIFFI_CORE"),
                         b"\x06\x0ezq_uniffi_core\x0ezq_uniffi_core")
        error = library.metadata_record("UNIFFI_META_ZQ_UNIFFI_CORE_ERROR_ERROR")
        self.assertIn(b"\x1d\x00Any error ocurring in the SDK\x00\x8c\x00", error)
        self.assertEqual(len(error) - error.index(b"\x8c\x00") - 2, 140)

    def test_exactly_the_interface_symbols_are_exported(self):
        environment = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
        listing = subprocess.run(["nm", "-D", "--defined-only", os.environ["ZQ_LIBRARY"]],
                                 capture_output=True, text=True, check=True, env=environment)
        names = [line.split()[-1] for line in listing.stdout.splitlines() if line.strip()]
        self.assertEqual(len(names), 68)
        self.assertEqual(sorted(names), sorted(zq_host.exported_names()))


class ErrorRecordTest(unittest.TestCase):
    def test_decoding(self):
        self.assertEqual(zq_host.decode_error_record(bytes.fromhex("0000000100000003616263")),
                         "abc")
        self.assertEqual(zq_host.decode_error_record(bytes.fromhex("0000000100000000")), "")
        with self.assertRaises(ValueError):
            zq_host.decode_error_record(bytes.fromhex("00000001000000056162"))


class BufferTest(unittest.TestCase):
    def call(self, function, *arguments):
        status = empty_status()
        result = function(*arguments, ctypes.byref(status))
        message = library.take_bytes(status.error_buf).decode() if status.code else ""
        return result, status.code, message

    def test_alloc(self):
        alloc = library.lib.ffi_zq_uniffi_core_rustbuffer_alloc
        for size in (0, -1, -(2**31)):
            buffer, code, _ = self.call(alloc, size)
            self.assertEqual(code, 0)
            self.assertTrue(is_empty(buffer), size)
        buffer, code, _ = self.call(alloc, 5)
        self.assertEqual((code, buffer.capacity, buffer.len), (0, 5, 5))
        self.assertEqual(library.take_bytes(buffer), b"\0" * 5)
        buffer, code, message = self.call(alloc, INT32_MAX)
        self.assertEqual(code, 2)
        self.assertEqual(message, "buffer size must be below 2147483647")
        self.assertTrue(is_empty(buffer))

    def test_from_bytes(self):
        from_bytes = library.lib.ffi_zq_uniffi_core_rustbuffer_from_bytes
        buffer, code, _ = self.call(from_bytes, HostBytes(0, None))
        self.assertEqual(code, 0)
        self.assertTrue(is_empty(buffer))
        _, code, message = self.call(from_bytes, HostBytes(3, None))
        self.assertEqual((code, message), (2, "host bytes with null data must have len 0"))
        _, code, message = self.call(from_bytes, HostBytes(-1, BOGUS_POINTER))
        self.assertEqual((code, message), (2, "host bytes len must not be negative"))
        self.assertEqual(library.take_bytes(library.buffer_from_bytes(b"\x00ab\xff")),
                         b"\x00ab\xff")

    def test_free_and_reserve_refuse_broken_buffers_without_touching_them(self):
        free = library.lib.ffi_zq_uniffi_core_rustbuffer_free
        reserve = library.lib.ffi_zq_uniffi_core_rustbuffer_reserve
        cases = [
            (ByteBuffer(4, 0, None), "buffer with null data must have capacity and len 0"),
            (ByteBuffer(-1, 0, BOGUS_POINTER), "buffer capacity must not be negative"),
            (ByteBuffer(4, -1, BOGUS_POINTER), "buffer len must not be negative"),
            (ByteBuffer(2, 5, BOGUS_POINTER), "buffer len must not exceed its capacity"),
        ]
        for buffer, rule in cases:
            _, code, message = self.call(free, buffer)
            self.assertEqual((code, message), (2, rule))
            result, code, message = self.call(reserve, buffer, 1)
            self.assertEqual((code, message), (2, rule))
            self.assertTrue(is_empty(result))

    def test_reserve(self):
        reserve = library.lib.ffi_zq_uniffi_core_rustbuffer_reserve
        buffer = library.buffer_from_bytes(b"abc")
        grown, code, _ = self.call(reserve, buffer, 10)
        self.assertEqual((code, grown.capacity, grown.len), (0, 13, 3))
        _, code, message = self.call(reserve, grown, -1)
        self.assertEqual((code, message), (2, "additional size must not be negative"))
        _, code, message = self.call(reserve, grown, INT32_MAX)
        self.assertEqual((code, message),
                         (2, "reserved capacity must fit in a signed 32-bit integer"))
        self.assertEqual(library.take_bytes(grown), b"abc")


def poll_once(handle):
    """Polls; returns the codes the continuation received before poll returned."""
    codes = []
    library.poll(handle, codes.append)
    return codes


def complete(handle):
    status = empty_status()
    buffer = library.lib.ffi_zq_uniffi_core_rust_future_complete_rust_buffer(
        handle, ctypes.byref(status))
    return buffer, status


class FutureTest(unittest.TestCase):
    def run_failing(self, operation, argument):
        with self.assertRaises(CallFailed) as failure:
            library.run(operation, argument)
        return failure.exception

    def test_operation_failures_arrive_as_status_1_with_their_message(self):
        for operation, argument, message in (
                ("init_client", '{"serviceAccountToken":"x"}',
                 "missing field `programmingLanguage` at line 1 column 27"),
                ("invoke", "not json at all", "expected ident at line 1 column 2")):
            failure = self.run_failing(operation, argument)
            self.assertEqual((failure.code, failure.message), (zq_host.STATUS_ERROR, message))
        with self.assertRaises(CallFailed) as failure:
            library.release_client("x")
        self.assertEqual((failure.exception.code, failure.exception.message),
                         (1, "expected value at line 1 column 1"))

    def test_argument_that_is_not_utf8_is_refused(self):
        failure = self.run_failing("invoke", b'{"a":"\xc3("}')
        self.assertEqual((failure.code, failure.message),
                         (1, "invalid UTF-8 in argument at byte 7"))
        with self.assertRaises(CallFailed) as release_failure:
            library.release_client(b"\xff")
        self.assertEqual(release_failure.exception.message, "invalid UTF-8 in argument at byte 1")

    def test_poll_that_finishes_calls_the_continuation_before_returning(self):
        handle = library.start("init_client", "{}")
        try:
            self.assertEqual(poll_once(handle), [zq_host.POLL_READY])
            buffer, status = complete(handle)
            self.assertEqual(status.code, 1)
            self.assertTrue(is_empty(buffer))
            self.assertEqual(zq_host.decode_error_record(library.take_bytes(status.error_buf)),
                             "missing field `serviceAccountToken` at line 1 column 2")
            buffer, status = complete(handle)
            self.assertEqual(status.code, 3, "a second complete reports cancelled")
            self.assertTrue(is_empty(status.error_buf))
            self.assertEqual(poll_once(handle), [zq_host.POLL_READY], "poll after complete")
        finally:
            library.free_future(handle)

    def test_cancel_before_the_first_poll(self):
        handle = library.start("invoke", "{}")
        try:
            library.lib.ffi_zq_uniffi_core_rust_future_cancel_rust_buffer(handle)
            self.assertEqual(poll_once(handle), [zq_host.POLL_READY])
            buffer, status = complete(handle)
            self.assertEqual(status.code, 3)
            self.assertTrue(is_empty(status.error_buf))
            self.assertTrue(is_empty(buffer))
        finally:
            library.free_future(handle)

    def test_free_without_polling(self):
        for suffix in zq_host.FUTURE_SUFFIXES:
            library.free_future(library.start("invoke", "{}"), suffix)

    def test_malformed_argument_buffer_gives_a_handle_that_ends_with_status_2(self):
        for operation in ("init_client", "invoke"):
            function = getattr(library.lib, "uniffi_zq_uniffi_core_fn_func_" + operation)
            handle = function(ByteBuffer(2, 5, BOGUS_POINTER))
            try:
                library.poll_until_ready(handle)
                with self.assertRaises(CallFailed) as failure:
                    library.complete_text(handle)
                self.assertEqual((failure.exception.code, failure.exception.message),
                                 (2, "buffer len must not exceed its capacity"))
            finally:
                library.free_future(handle)
        status = empty_status()
        library.lib.uniffi_zq_uniffi_core_fn_func_release_client(
            ByteBuffer(4, 0, None), ctypes.byref(status))
        self.assertEqual(status.code, 2)
        self.assertEqual(library.take_bytes(status.error_buf),
                         b"buffer with null data must have capacity and len 0")

    def test_other_families_complete_a_failed_text_future_with_its_status(self):
        handle = library.start("invoke", "{}")
        try:
            library.poll(handle, lambda code: None, "u8")
            status = empty_status()
            value = library.lib.ffi_zq_uniffi_core_rust_future_complete_u8(
                handle, ctypes.byref(status))
            self.assertEqual(value, 0)
            self.assertEqual(status.code, 1)
            self.assertEqual(zq_host.decode_error_record(library.take_bytes(status.error_buf)),
                             "missing field `invocation` at line 1 column 2")
        finally:
            library.free_future(handle, "u8")

    def test_concurrent_operations_from_several_host_threads(self):
        messages = []
        lock = threading.Lock()

        def worker():
            for _ in range(20):
                try:
                    library.invoke("{}")
                except CallFailed as failure:
                    with lock:
                        messages.append(failure.message)

        threads = [threading.Thread(target=worker) for _ in range(8)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        self.assertEqual(messages, ["missing field `invocation` at line 1 column 2"] * 160)


if __name__ == "__main__":
    unittest.main()
