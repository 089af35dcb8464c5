#ifndef ZQ_UNIFFI_CORE_H
#define ZQ_UNIFFI_CORE_H

/*
 * libzq_uniffi_core: the exported C interface.
 *
 * A host passes JSON text in byte buffers, starts the two asynchronous
 * operations (init_client, invoke), drives their futures by polling, and
 * reads back result text or an error. The texts themselves (the client
 * configuration, the invocations and their answers) are described in
 * docs/host-guide.md.
 *
 * Plain C (C99 and later), usable from C++ (C++11 and later). Every function
 * may be called from any thread, never throws and never ends the process.
 *
 * Order of use: compare ffi_zq_uniffi_core_uniffi_contract_version() and the
 * three checksum functions with the macros below; make argument buffers with
 * ffi_zq_uniffi_core_rustbuffer_from_bytes(); init_client, then any number of
 * invoke calls (concurrently if you like), then release_client.
 */

#include <stdint.h>

/* Version of this library; the SONAME carries the major version
   (libzq_uniffi_core.so.1). */
#define ZQ_UNIFFI_CORE_VERSION_MAJOR 1
#define ZQ_UNIFFI_CORE_VERSION_MINOR 0
#define ZQ_UNIFFI_CORE_VERSION_PATCH 0
#define ZQ_UNIFFI_CORE_VERSION "1.0.0"

/* What ffi_zq_uniffi_core_uniffi_contract_version() returns. */
#define ZQ_UNIFFI_CORE_CONTRACT_VERSION 25u

/* What the checksum functions return: the 64-bit FNV-1a hash of the
   function's exported metadata record, folded to 16 bits as the XOR of its
   four 16-bit quarters. A different value means a library built from a
   different interface. */
#define ZQ_UNIFFI_CORE_CHECKSUM_INIT_CLIENT 0xb590u
#define ZQ_UNIFFI_CORE_CHECKSUM_INVOKE 0xd760u
#define ZQ_UNIFFI_CORE_CHECKSUM_RELEASE_CLIENT 0xae79u

/* Call status codes (ZqCallStatus.code). */
#define ZQ_UNIFFI_CORE_STATUS_SUCCESS 0
/* error_buf holds the serialised error: the variant index 1 as a big-endian
   signed 32-bit integer, the message's byte length as a big-endian signed
   32-bit integer, then the message's UTF-8 bytes (no terminating zero). A
   message "abc" is 00 00 00 01 00 00 00 03 61 62 63. */
#define ZQ_UNIFFI_CORE_STATUS_ERROR 1
/* error_buf holds a bare UTF-8 message, no header: a broken rule of this
   interface (such as a malformed buffer) or an operation that could not go
   on. */
#define ZQ_UNIFFI_CORE_STATUS_UNEXPECTED_ERROR 2
/* error_buf is empty: the future was cancelled, had not finished, or was
   completed before. */
#define ZQ_UNIFFI_CORE_STATUS_CANCELLED 3

/* Poll codes, passed to a ZqContinuationCallback. */
#define ZQ_UNIFFI_CORE_POLL_READY 0       /* complete the future now */
#define ZQ_UNIFFI_CORE_POLL_MAYBE_READY 1 /* poll the future again */

#if defined(__GNUC__)
#define ZQ_UNIFFI_CORE_EXPORT __attribute__((visibility("default")))
#else
#define ZQ_UNIFFI_CORE_EXPORT
#endif

#if defined(__cplusplus)
#define ZQ_UNIFFI_CORE_NOEXCEPT noexcept
#else
#define ZQ_UNIFFI_CORE_NOEXCEPT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Bytes allocated by the library (16 bytes, passed by value). `data` is null
 * only when `capacity` and `len` are both 0; 0 <= len <= capacity. Text is
 * raw UTF-8, with no length prefix and no terminating zero.
 *
 * Ownership moves with the record: a buffer passed to an operation is taken
 * over (and freed) by the library; a buffer the library returns, including a
 * status's error_buf, belongs to the host, which frees it with
 * ffi_zq_uniffi_core_rustbuffer_free(). Buffers may carry secrets: the
 * library wipes a buffer's whole capacity when it frees it.
 */
typedef struct ZqByteBuffer {
  int32_t capacity;
  int32_t len;
  uint8_t* data;
} ZqByteBuffer;

/* Bytes the host owns, borrowed for one call (16 bytes, by value). `data`
   may be null only with `len` 0. */
typedef struct ZqHostBytes {
  int32_t len;
  const uint8_t* data;
} ZqHostBytes;

/*
 * The outcome of a call. The host sets it to {0, {0, 0, NULL}} before each
 * call; the library writes it only when the call does not succeed (see the
 * ZQ_UNIFFI_CORE_STATUS_* codes). The host frees a non-empty error_buf.
 */
typedef struct ZqCallStatus {
  int8_t code;
  ZqByteBuffer error_buf;
} ZqCallStatus;

/* One pending operation, from init_client or invoke until the host frees it
   with a future free function. */
typedef void* ZqFutureHandle;

/*
 * Called by the library when a polled future can make progress:
 * `callback_data` is what the host passed to poll, `poll_code` one of the
 * ZQ_UNIFFI_CORE_POLL_* codes. It may run inside the poll (or cancel, or
 * free) call on the host's own thread, or later on the library's I/O thread
 * or on a host thread that released a lock the operation waited for. It runs
 * with the future's scheduler lock held: it must return quickly and must not
 * call back into the library for the same handle; it schedules the next
 * poll or completion instead.
 */
typedef void (*ZqContinuationCallback)(uint64_t callback_data, int8_t poll_code);

/* ---------------------------------------------------------------------------
 * Operations
 *
 * init_client and invoke return a future at once and do nothing else; the
 * work runs inside the host's polls. Their result is text: drive them with
 * the rust_buffer future family (poll_rust_buffer, complete_rust_buffer,
 * free_rust_buffer, cancel_rust_buffer). A failure shows at complete:
 * status 1 with the error record, or 2 with a bare message. The returned
 * handle is null only when memory runs out.
 */

/* Signs a new client in. Takes over `client_config` (the configuration
   JSON). The future's text is the new client's id as decimal text ("0",
   "1", ...; ids are never reused). */
ZQ_UNIFFI_CORE_EXPORT ZqFutureHandle
uniffi_zq_uniffi_core_fn_func_init_client(ZqByteBuffer client_config) ZQ_UNIFFI_CORE_NOEXCEPT;

/* Runs one invocation on a client. Takes over `invocation`, the JSON
   {"invocation":{"clientId":<id as a JSON integer>,"parameters":
   {"name":...,"parameters":{...}}}}. The future's text is the invocation's
   JSON answer (an empty text for a deleted item). */
ZQ_UNIFFI_CORE_EXPORT ZqFutureHandle uniffi_zq_uniffi_core_fn_func_invoke(ZqByteBuffer invocation)
    ZQ_UNIFFI_CORE_NOEXCEPT;

/* Forgets a client, synchronously. Takes over `client_id`, the id as decimal
   text. Status 1 if no client has that id. Invocations already running on
   the client finish normally; later ones fail. Sends nothing to the
   service. */
ZQ_UNIFFI_CORE_EXPORT void uniffi_zq_uniffi_core_fn_func_release_client(
    ZqByteBuffer client_id, ZqCallStatus* status) ZQ_UNIFFI_CORE_NOEXCEPT;

/* ---------------------------------------------------------------------------
 * Interface identity: compare with the macros above before anything else.
 */

ZQ_UNIFFI_CORE_EXPORT uint16_t uniffi_zq_uniffi_core_checksum_func_init_client(void)
    ZQ_UNIFFI_CORE_NOEXCEPT;
ZQ_UNIFFI_CORE_EXPORT uint16_t uniffi_zq_uniffi_core_checksum_func_invoke(void)
    ZQ_UNIFFI_CORE_NOEXCEPT;
ZQ_UNIFFI_CORE_EXPORT uint16_t uniffi_zq_uniffi_core_checksum_func_release_client(void)
    ZQ_UNIFFI_CORE_NOEXCEPT;
/* Always ZQ_UNIFFI_CORE_CONTRACT_VERSION. */
ZQ_UNIFFI_CORE_EXPORT uint32_t ffi_zq_uniffi_core_uniffi_contract_version(void)
    ZQ_UNIFFI_CORE_NOEXCEPT;

/*
 * The metadata records the checksums cover (read-only bytes). Encoding: a
 * text is one length byte and its UTF-8 bytes; a documentation text is a
 * 16-bit little-endian length and its bytes.
 */
ZQ_UNIFFI_CORE_EXPORT extern const uint8_t UNIFFI_META_NAMESPACE_ZQ_UNIFFI_CORE[31];
ZQ_UNIFFI_CORE_EXPORT extern const uint8_t UNIFFI_META_ZQ_UNIFFI_CORE_FUNC_INIT_CLIENT[71];
ZQ_UNIFFI_CORE_EXPORT extern const uint8_t UNIFFI_META_ZQ_UNIFFI_CORE_FUNC_INVOKE[63];
ZQ_UNIFFI_CORE_EXPORT extern const uint8_t UNIFFI_META_ZQ_UNIFFI_CORE_FUNC_RELEASE_CLIENT[70];
ZQ_UNIFFI_CORE_EXPORT extern const uint8_t UNIFFI_META_ZQ_UNIFFI_CORE_ERROR_ERROR[215];

/* ---------------------------------------------------------------------------
 * Buffers. A broken rule ends the call with status 2 and a message naming
 * it, and returns an empty buffer; nothing is touched then.
 */

/* A new buffer of `size` zero bytes (len = capacity = size); empty for a
   size of 0 or less. The size must be below INT32_MAX. */
ZQ_UNIFFI_CORE_EXPORT ZqByteBuffer
ffi_zq_uniffi_core_rustbuffer_alloc(int32_t size, ZqCallStatus* status) ZQ_UNIFFI_CORE_NOEXCEPT;

/* A new buffer holding a copy of the host's bytes (len = capacity =
   bytes.len). */
ZQ_UNIFFI_CORE_EXPORT ZqByteBuffer ffi_zq_uniffi_core_rustbuffer_from_bytes(
    ZqHostBytes bytes, ZqCallStatus* status) ZQ_UNIFFI_CORE_NOEXCEPT;

/* Wipes and releases a buffer the library made; takes it over. An empty
   buffer is fine. */
ZQ_UNIFFI_CORE_EXPORT void ffi_zq_uniffi_core_rustbuffer_free(
    ZqByteBuffer buffer, ZqCallStatus* status) ZQ_UNIFFI_CORE_NOEXCEPT;

/* Takes over `buffer` and returns the same bytes with capacity >= len +
   additional (len unchanged). `additional` must not be negative; the grown
   size must fit in int32. On a broken rule the passed buffer stays the
   host's. */
ZQ_UNIFFI_CORE_EXPORT ZqByteBuffer ffi_zq_uniffi_core_rustbuffer_reserve(
    ZqByteBuffer buffer, int32_t additional, ZqCallStatus* status) ZQ_UNIFFI_CORE_NOEXCEPT;

/* ---------------------------------------------------------------------------
 * Futures. Thirteen families, one per result type, named by their suffix;
 * poll, cancel and free behave alike in all of them. The operations of this
 * library all produce text, so hosts use the rust_buffer family; completing
 * a future through another family gives status 2 and drops the result.
 *
 * poll(handle, continuation, data): runs the operation on the calling thread
 *   until it finishes or must wait. When it has finished (or the future was
 *   cancelled), calls continuation(data, READY) before returning. Else the
 *   continuation is stored and called later with MAYBE_READY (poll again)
 *   or, on cancel or free, with READY. Poll a handle again only after its
 *   continuation has been called.
 * complete(handle, status): after READY, collects the result once. The
 *   result buffer belongs to the host, which frees it with
 *   ffi_zq_uniffi_core_rustbuffer_free(). A failed operation writes status 1
 *   or 2 (the host frees error_buf) and returns the zero value; a cancelled
 *   or unfinished future, or a second complete, gives status 3.
 * cancel(handle): the operation stops at its current wait; a stored
 *   continuation is called with READY; complete then gives status 3 unless
 *   the operation had finished.
 * free(handle): releases the future, whatever its state; call it exactly
 *   once per handle, after complete or to abandon the operation. A stored
 *   continuation is called with READY. The handle is invalid afterwards.
 */

ZQ_UNIFFI_CORE_EXPORT void ffi_zq_uniffi_core_rust_future_poll_rust_buffer(
    ZqFutureHandle handle, ZqContinuationCallback continuation,
    uint64_t callback_data) ZQ_UNIFFI_CORE_NOEXCEPT;
ZQ_UNIFFI_CORE_EXPORT void ffi_zq_uniffi_core_rust_future_cancel_rust_buffer(ZqFutureHandle handle)
    ZQ_UNIFFI_CORE_NOEXCEPT;
ZQ_UNIFFI_CORE_EXPORT ZqByteBuffer ffi_zq_uniffi_core_rust_future_complete_rust_buffer(
    ZqFutureHandle handle, ZqCallStatus* status) ZQ_UNIFFI_CORE_NOEXCEPT;
ZQ_UNIFFI_CORE_EXPORT void ffi_zq_uniffi_core_rust_future_free_rust_buffer(ZqFutureHandle handle)
    ZQ_UNIFFI_CORE_NOEXCEPT;

/* The other twelve families; their complete functions return the type that
   the suffix names. */
#define ZQ_UNIFFI_CORE_FUTURE_FAMILY(suffix, type)                                                 \
  ZQ_UNIFFI_CORE_EXPORT void ffi_zq_uniffi_core_rust_future_poll_##suffix(                         \
      ZqFutureHandle handle, ZqContinuationCallback continuation, uint64_t callback_data)          \
      ZQ_UNIFFI_CORE_NOEXCEPT;                                                                     \
  ZQ_UNIFFI_CORE_EXPORT void ffi_zq_uniffi_core_rust_future_cancel_##suffix(ZqFutureHandle handle) \
      ZQ_UNIFFI_CORE_NOEXCEPT;                                                                     \
  ZQ_UNIFFI_CORE_EXPORT type ffi_zq_uniffi_core_rust_future_complete_##suffix(                     \
      ZqFutureHandle handle, ZqCallStatus* status) ZQ_UNIFFI_CORE_NOEXCEPT;                        \
  ZQ_UNIFFI_CORE_EXPORT void ffi_zq_uniffi_core_rust_future_free_##suffix(ZqFutureHandle handle)   \
      ZQ_UNIFFI_CORE_NOEXCEPT;

ZQ_UNIFFI_CORE_FUTURE_FAMILY(u8, uint8_t)
ZQ_UNIFFI_CORE_FUTURE_FAMILY(i8, int8_t)
ZQ_UNIFFI_CORE_FUTURE_FAMILY(u16, uint16_t)
ZQ_UNIFFI_CORE_FUTURE_FAMILY(i16, int16_t)
ZQ_UNIFFI_CORE_FUTURE_FAMILY(u32, uint32_t)
ZQ_UNIFFI_CORE_FUTURE_FAMILY(i32, int32_t)
ZQ_UNIFFI_CORE_FUTURE_FAMILY(u64, uint64_t)
ZQ_UNIFFI_CORE_FUTURE_FAMILY(i64, int64_t)
ZQ_UNIFFI_CORE_FUTURE_FAMILY(f32, float)
ZQ_UNIFFI_CORE_FUTURE_FAMILY(f64, double)
ZQ_UNIFFI_CORE_FUTURE_FAMILY(pointer, void*)
ZQ_UNIFFI_CORE_FUTURE_FAMILY(void, void)

#undef ZQ_UNIFFI_CORE_FUTURE_FAMILY

/* ---------------------------------------------------------------------------
 * Threads and unloading
 *
 * Nothing of the library runs when it is loaded. The first operation whose
 * argument reads builds the library's core, which looks up the certificate
 * locations (SSL_CERT_FILE, SSL_CERT_DIR, else the system's; read once per
 * process, so set them before that) and starts one I/O thread that sends the
 * HTTP requests. The core and its thread live until the process ends.
 *
 * Unloading: the library is marked not unloadable (linked with -z
 * nodelete). dlclose() drops the host's reference but leaves the library
 * mapped, so its thread never runs in unmapped code, and a later dlopen()
 * finds the same library with the same clients. Release clients and free
 * futures before dropping the reference all the same.
 */

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* ZQ_UNIFFI_CORE_H */
