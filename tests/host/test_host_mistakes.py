"""A host's mistakes with handles and buffers, as finalizers beside an
explicit close make them: each is refused without touching freed memory
(the sanitizer build checks that) and without ending the process."""

import ctypes
import os
import unittest

import zq_host
from zq_host import CONTINUATION, ByteBuffer, CallStatus

library = None

UNKNOWN_HANDLE = "unknown or freed future handle"
UNKNOWN_BUFFER = "unknown or freed buffer"

# Result of each family's complete for an unknown handle: the zero value.
ZERO_RESULTS = {"f32": 0.0, "f64": 0.0, "pointer": None, "void": None}


def setUpModule():
    global library
    library = zq_host.ZqLibrary(os.environ["ZQ_LIBRARY"])


def empty_status():
    return CallStatus(0, ByteBuffer(0, 0, None))


def future_function(operation, suffix):
    return getattr(library.lib, f"ffi_zq_uniffi_core_rust_future_{operation}_{suffix}")


def status_message(status):
    return library.take_bytes(status.error_buf).decode("utf-8")


class FutureHandleTest(unittest.TestCase):
    def freed_handle(self, suffix):
        handle = library.start("invoke", "{}")
        future_function("free", suffix)(handle)
        return handle

    def test_every_call_on_a_freed_or_made_up_handle_is_refused(self):
        made_up = [None, 0xDEAD0000BEEF, 0x10]
        for suffix in zq_host.FUTURE_SUFFIXES:
            for handle in [self.freed_handle(suffix)] + made_up:
                with self.subTest(suffix=suffix, handle=handle):
                    codes = []
                    library.poll(handle, codes.append, suffix)
                    self.assertEqual(codes, [zq_host.POLL_READY],
                                     "a refused poll sends the host on to complete")
                    future_function("cancel", suffix)(handle)
                    future_function("free", suffix)(handle)
                    status = empty_status()
                    value = future_function("complete", suffix)(handle, ctypes.byref(status))
                    self.assertEqual(status.code, zq_host.STATUS_UNEXPECTED_ERROR)
                    self.assertEqual(status_message(status), UNKNOWN_HANDLE)
                    if suffix == "rust_buffer":
                        self.assertEqual((value.capacity, value.len, bool(value.data)),
                                         (0, 0, False))
                    else:
                        self.assertEqual(value, ZERO_RESULTS.get(suffix, 0))

    def test_a_freed_handle_stays_unknown_when_its_slot_is_reused(self):
        freed = self.freed_handle("rust_buffer")
        live = library.start("invoke", "{}")
        try:
            self.assertNotEqual(freed, live)
            future_function("free", "rust_buffer")(freed)
            self.assertEqual(library.poll_once(live), zq_host.POLL_READY)
        finally:
            library.free_future(live)

    def test_null_continuation_is_refused_and_stores_nothing(self):
        handle = library.start("invoke", "{}")
        try:
            future_function("poll", "rust_buffer")(handle, CONTINUATION(), 0)
            library.cancel_future(handle)  # would call a stored continuation
            self.assertEqual(library.poll_once(handle), zq_host.POLL_READY)
        finally:
            library.free_future(handle)


class BufferTest(unittest.TestCase):
    def call(self, function, *arguments):
        status = empty_status()
        result = function(*arguments, ctypes.byref(status))
        message = status_message(status) if status.code else None
        return result, status.code, message

    def test_buffers_freed_before_or_made_by_the_host_are_refused(self):
        free = library.lib.ffi_zq_uniffi_core_rustbuffer_free
        reserve = library.lib.ffi_zq_uniffi_core_rustbuffer_reserve
        freed = library.buffer_from_bytes(b"secret text")
        library.free_buffer(freed)
        host_bytes = (ctypes.c_uint8 * 16).from_buffer_copy(b"host-owned bytes")
        foreign = ByteBuffer(16, 16, ctypes.cast(host_bytes, ctypes.POINTER(ctypes.c_uint8)))
        for name, buffer in (("freed", freed), ("foreign", foreign)):
            with self.subTest(name):
                self.assertEqual(self.call(free, buffer)[1:], (2, UNKNOWN_BUFFER))
                _, code, message = self.call(reserve, buffer, 100)
                self.assertEqual((code, message), (2, UNKNOWN_BUFFER))
                _, code, message = self.call(
                    library.lib.uniffi_zq_uniffi_core_fn_func_release_client, buffer)
                self.assertEqual((code, message), (2, UNKNOWN_BUFFER))
                for operation in ("init_client", "invoke"):
                    handle = getattr(library.lib, "uniffi_zq_uniffi_core_fn_func_" + operation)(
                        buffer)
                    try:
                        library.poll_until_ready(handle)
                        with self.assertRaises(zq_host.CallFailed) as failure:
                            library.complete_text(handle)
                        self.assertEqual((failure.exception.code, failure.exception.message),
                                         (2, UNKNOWN_BUFFER))
                    finally:
                        library.free_future(handle)
        self.assertEqual(bytes(host_bytes), b"host-owned bytes", "the host's bytes are untouched")


if __name__ == "__main__":
    unittest.main()
