"""A host for libzq_uniffi_core, driving it through its C functions with
ctypes the way a wrapper in another language does."""

import ctypes
import struct
import threading

CONTRACT_VERSION = 25

STATUS_SUCCESS = 0
STATUS_ERROR = 1
STATUS_UNEXPECTED_ERROR = 2
STATUS_CANCELLED = 3

POLL_READY = 0
POLL_MAYBE_READY = 1

FUTURE_SUFFIXES = ("u8", "i8", "u16", "i16", "u32", "i32", "u64", "i64",
                   "f32", "f64", "pointer", "rust_buffer", "void")

METADATA_RECORDS = {
    "UNIFFI_META_NAMESPACE_ZQ_UNIFFI_CORE": 31,
    "UNIFFI_META_ZQ_UNIFFI_CORE_FUNC_INIT_CLIENT": 71,
    "UNIFFI_META_ZQ_UNIFFI_CORE_FUNC_INVOKE": 63,
    "UNIFFI_META_ZQ_UNIFFI_CORE_FUNC_RELEASE_CLIENT": 70,
    "UNIFFI_META_ZQ_UNIFFI_CORE_ERROR_ERROR": 215,
}

CHECKSUMMED_FUNCTIONS = {
    "init_client": "UNIFFI_META_ZQ_UNIFFI_CORE_FUNC_INIT_CLIENT",
    "invoke": "UNIFFI_META_ZQ_UNIFFI_CORE_FUNC_INVOKE",
    "release_client": "UNIFFI_META_ZQ_UNIFFI_CORE_FUNC_RELEASE_CLIENT",
}


def exported_names():
    """The 68 names the library exports."""
    names = [
        "uniffi_zq_uniffi_core_fn_func_init_client",
        "uniffi_zq_uniffi_core_fn_func_invoke",
        "uniffi_zq_uniffi_core_fn_func_release_client",
        "ffi_zq_uniffi_core_uniffi_contract_version",
        "ffi_zq_uniffi_core_rustbuffer_alloc",
        "ffi_zq_uniffi_core_rustbuffer_from_bytes",
        "ffi_zq_uniffi_core_rustbuffer_free",
        "ffi_zq_uniffi_core_rustbuffer_reserve",
    ]
    names += ["uniffi_zq_uniffi_core_checksum_func_" + f for f in CHECKSUMMED_FUNCTIONS]
    for suffix in FUTURE_SUFFIXES:
        for operation in ("poll", "cancel", "complete", "free"):
            names.append(f"ffi_zq_uniffi_core_rust_future_{operation}_{suffix}")
    names += list(METADATA_RECORDS)
    return names


def folded_fnv1a64(data):
    """64-bit FNV-1a of the bytes, folded to 16 bits by XOR of its quarters."""
    h = 0xCBF29CE484222325
    for byte in data:
        h ^= byte
        h = (h * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return (h ^ (h >> 16) ^ (h >> 32) ^ (h >> 48)) & 0xFFFF


class ByteBuffer(ctypes.Structure):
    _fields_ = [("capacity", ctypes.c_int32), ("len", ctypes.c_int32),
                ("data", ctypes.POINTER(ctypes.c_uint8))]


class HostBytes(ctypes.Structure):
    _fields_ = [("len", ctypes.c_int32), ("data", ctypes.POINTER(ctypes.c_uint8))]


class CallStatus(ctypes.Structure):
    _fields_ = [("code", ctypes.c_int8), ("error_buf", ByteBuffer)]


CONTINUATION = ctypes.CFUNCTYPE(None, ctypes.c_uint64, ctypes.c_int8)


class CallFailed(Exception):
    """A call that ended with a status other than success."""

    def __init__(self, code, message):
        super().__init__(f"status {code}: {message!r}")
        self.code = code
        self.message = message


def decode_error_record(data):
    """The msg of a serialised error: index 1 and length, big-endian i32."""
    if len(data) < 8:
        raise ValueError(f"error record too short: {len(data)} bytes")
    index, length = struct.unpack(">ii", data[:8])
    if index != 1:
        raise ValueError(f"unknown error variant {index}")
    if length != len(data) - 8:
        raise ValueError(f"error record length {length} does not match {len(data) - 8} bytes")
    return data[8:].decode("utf-8")


class ZqLibrary:
    """The loaded library with typed access to its exported functions."""

    def __init__(self, path):
        self.lib = ctypes.CDLL(path)
        self._declare()
        # One continuation for every poll; the datum names the waiting handler.
        self._handlers = {}
        self._handlers_lock = threading.Lock()
        self._next_datum = 1
        self._continuation = CONTINUATION(self._dispatch_continuation)

    def _dispatch_continuation(self, datum, code):
        with self._handlers_lock:
            handler = self._handlers.pop(datum, None)
        if handler is not None:
            handler(code)

    def _declare(self):
        lib = self.lib
        status_pointer = ctypes.POINTER(CallStatus)
        for name in ("uniffi_zq_uniffi_core_fn_func_init_client",
                     "uniffi_zq_uniffi_core_fn_func_invoke"):
            getattr(lib, name).argtypes = [ByteBuffer]
            getattr(lib, name).restype = ctypes.c_void_p
        lib.uniffi_zq_uniffi_core_fn_func_release_client.argtypes = [ByteBuffer, status_pointer]
        lib.uniffi_zq_uniffi_core_fn_func_release_client.restype = None
        for function in CHECKSUMMED_FUNCTIONS:
            checksum = getattr(lib, "uniffi_zq_uniffi_core_checksum_func_" + function)
            checksum.argtypes = []
            checksum.restype = ctypes.c_uint16
        lib.ffi_zq_uniffi_core_uniffi_contract_version.argtypes = []
        lib.ffi_zq_uniffi_core_uniffi_contract_version.restype = ctypes.c_uint32
        lib.ffi_zq_uniffi_core_rustbuffer_alloc.argtypes = [ctypes.c_int32, status_pointer]
        lib.ffi_zq_uniffi_core_rustbuffer_alloc.restype = ByteBuffer
        lib.ffi_zq_uniffi_core_rustbuffer_from_bytes.argtypes = [HostBytes, status_pointer]
        lib.ffi_zq_uniffi_core_rustbuffer_from_bytes.restype = ByteBuffer
        lib.ffi_zq_uniffi_core_rustbuffer_free.argtypes = [ByteBuffer, status_pointer]
        lib.ffi_zq_uniffi_core_rustbuffer_free.restype = None
        lib.ffi_zq_uniffi_core_rustbuffer_reserve.argtypes = [
            ByteBuffer, ctypes.c_int32, status_pointer]
        lib.ffi_zq_uniffi_core_rustbuffer_reserve.restype = ByteBuffer
        complete_types = {
            "u8": ctypes.c_uint8, "i8": ctypes.c_int8, "u16": ctypes.c_uint16,
            "i16": ctypes.c_int16, "u32": ctypes.c_uint32, "i32": ctypes.c_int32,
            "u64": ctypes.c_uint64, "i64": ctypes.c_int64, "f32": ctypes.c_float,
            "f64": ctypes.c_double, "pointer": ctypes.c_void_p, "rust_buffer": ByteBuffer,
            "void": None,
        }
        for suffix, result_type in complete_types.items():
            poll = getattr(lib, "ffi_zq_uniffi_core_rust_future_poll_" + suffix)
            poll.argtypes = [ctypes.c_void_p, CONTINUATION, ctypes.c_uint64]
            poll.restype = None
            for operation in ("cancel", "free"):
                function = getattr(lib, f"ffi_zq_uniffi_core_rust_future_{operation}_{suffix}")
                function.argtypes = [ctypes.c_void_p]
                function.restype = None
            complete = getattr(lib, "ffi_zq_uniffi_core_rust_future_complete_" + suffix)
            complete.argtypes = [ctypes.c_void_p, status_pointer]
            complete.restype = result_type

    # Interface identity.

    def contract_version(self):
        return self.lib.ffi_zq_uniffi_core_uniffi_contract_version()

    def checksum(self, function):
        return getattr(self.lib, "uniffi_zq_uniffi_core_checksum_func_" + function)()

    def metadata_record(self, name):
        """The bytes of an exported metadata record."""
        size = METADATA_RECORDS[name]
        return bytes((ctypes.c_uint8 * size).in_dll(self.lib, name))

    def check_interface(self):
        """Raises unless contract version and checksums match the records."""
        if self.contract_version() != CONTRACT_VERSION:
            raise RuntimeError(f"contract version {self.contract_version()}")
        for function, record in CHECKSUMMED_FUNCTIONS.items():
            expected = folded_fnv1a64(self.metadata_record(record))
            if self.checksum(function) != expected:
                raise RuntimeError(f"checksum of {function} does not match its record")

    # Buffers.

    def buffer_from_bytes(self, data):
        array = (ctypes.c_uint8 * len(data)).from_buffer_copy(data) if data else None
        host = HostBytes(len(data), ctypes.cast(array, ctypes.POINTER(ctypes.c_uint8)))
        return self.call_with_status(self.lib.ffi_zq_uniffi_core_rustbuffer_from_bytes, host)

    def free_buffer(self, buffer):
        self.call_with_status(self.lib.ffi_zq_uniffi_core_rustbuffer_free, buffer)

    def take_bytes(self, buffer):
        """The buffer's bytes; the buffer is freed."""
        data = ctypes.string_at(buffer.data, buffer.len) if buffer.len else b""
        self.free_buffer(buffer)
        return data

    def call_with_status(self, function, *arguments):
        """Calls a function taking a trailing CallStatus; raises CallFailed."""
        status = CallStatus(0, ByteBuffer(0, 0, None))
        result = function(*arguments, ctypes.byref(status))
        self.raise_for_status(status)
        return result

    def raise_for_status(self, status):
        if status.code == STATUS_SUCCESS:
            return
        payload = self.take_bytes(status.error_buf) if status.error_buf.data else b""
        if status.code == STATUS_ERROR:
            raise CallFailed(status.code, decode_error_record(payload))
        raise CallFailed(status.code, payload.decode("utf-8", errors="replace"))

    # Operations.

    def start(self, operation, argument):
        """Starts init_client or invoke on text and returns the handle."""
        buffer = self.buffer_from_bytes(argument.encode() if isinstance(argument, str) else argument)
        return getattr(self.lib, "uniffi_zq_uniffi_core_fn_func_" + operation)(buffer)

    def poll(self, handle, on_continuation, suffix="rust_buffer"):
        """Polls once; on_continuation(code) may run on any thread."""
        with self._handlers_lock:
            datum = self._next_datum
            self._next_datum += 1
            self._handlers[datum] = on_continuation
        poll = getattr(self.lib, "ffi_zq_uniffi_core_rust_future_poll_" + suffix)
        poll(handle, self._continuation, datum)

    def poll_until_ready(self, handle, timeout=30.0):
        """Polls until the continuation reports ready, as a host's event loop does."""
        while True:
            fired = threading.Event()
            codes = []

            def on_continuation(code):
                codes.append(code)
                fired.set()

            self.poll(handle, on_continuation)
            if not fired.wait(timeout):
                raise TimeoutError("the future's continuation never fired")
            if codes[0] == POLL_READY:
                return

    def complete_text(self, handle):
        """Completes a text future: the text, or CallFailed."""
        buffer = self.call_with_status(
            self.lib.ffi_zq_uniffi_core_rust_future_complete_rust_buffer, handle)
        return self.take_bytes(buffer).decode("utf-8")

    def free_future(self, handle, suffix="rust_buffer"):
        getattr(self.lib, "ffi_zq_uniffi_core_rust_future_free_" + suffix)(handle)

    def cancel_future(self, handle, suffix="rust_buffer"):
        getattr(self.lib, "ffi_zq_uniffi_core_rust_future_cancel_" + suffix)(handle)

    def poll_once(self, handle):
        """Polls once and gives the code of a continuation called during the
        poll (0: ready), or None when the future stored it to wait."""
        codes = []
        self.poll(handle, codes.append)
        return codes[0] if codes else None

    def run(self, operation, argument):
        """Runs init_client or invoke to the end: the text, or CallFailed."""
        handle = self.start(operation, argument)
        try:
            self.poll_until_ready(handle)
            return self.complete_text(handle)
        finally:
            self.free_future(handle)

    def init_client(self, config):
        return self.run("init_client", config)

    def invoke(self, invocation):
        return self.run("invoke", invocation)

    def release_client(self, client_id):
        buffer = self.buffer_from_bytes(
            client_id.encode() if isinstance(client_id, str) else client_id)
        self.call_with_status(self.lib.uniffi_zq_uniffi_core_fn_func_release_client, buffer)
