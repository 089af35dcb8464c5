/* C++ takes the declarations below with C linkage through its companion
   header, which includes this one inside extern "C". This file itself holds
   only C declarations and preprocessor lines, so that binding generators
   that read C declarations (cffi's cdef, for one) take it as it is once the
   preprocessor lines are dropped: every function is written out. */
#if defined(__cplusplus) && !defined(ZQ_UNIFFI_CORE_C_LINKAGE)
#include "zq_uniffi_core_cxx.h"
#elif !defined(ZQ_UNIFFI_CORE_H)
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

/* Every declaration below is exported from the shared library. */
#if defined(__GNUC__)
#pragma GCC visibility push(default)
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
 * The host's continuation, given to a future's poll function: `callback_data`
 * is what the host passed to poll, `poll_code` one of the ZQ_UNIFFI_CORE_POLL_*
 * codes. Each poll that stores it gets exactly one call.
 *
 * Where it runs, the one rule: a future's continuation is called either
 * inside a call the host made for that same future, before that call
 * returns, or on one of the library's delivery threads; never inside a call
 * for another future (its poll, complete, cancel or free, nor init_client,
 * invoke or release_client), never on the I/O thread, and never while a lock
 * of the library is held. In detail:
 *
 * - READY inside poll, on the polling thread, when the future has finished
 *   or was cancelled; MAYBE_READY inside poll when the operation could go on
 *   while that poll ran;
 * - MAYBE_READY, later, when the operation can make progress (an answer has
 *   arrived, or another operation of the same client let go of the client's
 *   session), from a delivery thread;
 * - READY inside cancel or free of the same future, on the thread calling
 *   them (complete before READY cancels too); or inside a later poll of the
 *   same future, whose continuation replaces this one.
 *
 * Inside it the host may call any function of the library, poll, cancel,
 * complete and free of the same future among them. It may block (an
 * event-loop host that waits for its loop to run the continuation does),
 * which holds up its own operation and, with it, the other invocations of
 * the same client: requests of one client go out one at a time, and a
 * woken operation may hold its client's turn until it is polled again. So
 * a continuation that waits for another operation of its own client
 * deadlocks. Other clients' calls and continuations go on: delivery threads
 * are added while continuations block, up to 16. Past that bound further
 * continuations queue until one of the 16 returns, so with 16 continuations
 * blocked until other work of the library is done (another future's
 * continuation, say), the call they wait for is queued behind them for
 * good.
 *
 * This comment is the one statement of where a continuation runs and what a
 * blocked one holds up; the guide and the library's code refer to it.
 *
 * The function, and what callback_data stands for, must stay valid until
 * the call of every poll has been made and has returned (a host sees what a
 * call from a delivery thread did before that thread has left the
 * function). Free calls a stored continuation before it returns, but does
 * not wait for a call already on its way from a delivery thread, which may
 * come after free returned. A null continuation is refused: poll logs it
 * and stores nothing.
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
ZqFutureHandle uniffi_zq_uniffi_core_fn_func_init_client(ZqByteBuffer client_config);

/* Runs one invocation on a client. Takes over `invocation`, the JSON
   {"invocation":{"clientId":<id as a JSON integer>,"parameters":
   {"name":...,"parameters":{...}}}}. The future's text is the invocation's
   JSON answer (an empty text for a deleted item). */
ZqFutureHandle uniffi_zq_uniffi_core_fn_func_invoke(ZqByteBuffer invocation);

/* Forgets a client, synchronously. Takes over `client_id`, the id as decimal
   text. Status 1 if no client has that id. Invocations already running on
   the client finish normally; later ones fail. Sends nothing to the
   service. */
void uniffi_zq_uniffi_core_fn_func_release_client(ZqByteBuffer client_id, ZqCallStatus* status);

/* ---------------------------------------------------------------------------
 * Interface identity: compare with the macros above before anything else.
 */

uint16_t uniffi_zq_uniffi_core_checksum_func_init_client(void);
uint16_t uniffi_zq_uniffi_core_checksum_func_invoke(void);
uint16_t uniffi_zq_uniffi_core_checksum_func_release_client(void);
/* Always ZQ_UNIFFI_CORE_CONTRACT_VERSION. */
uint32_t ffi_zq_uniffi_core_uniffi_contract_version(void);

/*
 * The metadata records the checksums cover (read-only bytes). Encoding: a
 * text is one length byte and its UTF-8 bytes; a documentation text is a
 * 16-bit little-endian length and its bytes.
 */
extern const uint8_t UNIFFI_META_NAMESPACE_ZQ_UNIFFI_CORE[31];
extern const uint8_t UNIFFI_META_ZQ_UNIFFI_CORE_FUNC_INIT_CLIENT[71];
extern const uint8_t UNIFFI_META_ZQ_UNIFFI_CORE_FUNC_INVOKE[63];
extern const uint8_t UNIFFI_META_ZQ_UNIFFI_CORE_FUNC_RELEASE_CLIENT[70];
extern const uint8_t UNIFFI_META_ZQ_UNIFFI_CORE_ERROR_ERROR[215];

/* ---------------------------------------------------------------------------
 * Buffers. A broken rule ends the call with status 2 and a message naming
 * it, and returns an empty buffer; nothing is touched then.
 */

/* A new buffer of `size` zero bytes (len = capacity = size); empty for a
   size of 0 or less. The size must be below INT32_MAX. */
ZqByteBuffer ffi_zq_uniffi_core_rustbuffer_alloc(int32_t size, ZqCallStatus* status);

/* A new buffer holding a copy of the host's bytes (len = capacity =
   bytes.len). */
ZqByteBuffer ffi_zq_uniffi_core_rustbuffer_from_bytes(ZqHostBytes bytes, ZqCallStatus* status);

/* Wipes and releases a buffer the library made; takes it over. An empty
   buffer is fine. A buffer the library did not make, or one already freed,
   is left alone: status 2 with a message. */
void ffi_zq_uniffi_core_rustbuffer_free(ZqByteBuffer buffer, ZqCallStatus* status);

/* Takes over `buffer` and returns the same bytes with capacity >= len +
   additional (len unchanged). `additional` must not be negative; the grown
   size must fit in int32. On a broken rule the passed buffer stays the
   host's. */
ZqByteBuffer ffi_zq_uniffi_core_rustbuffer_reserve(ZqByteBuffer buffer, int32_t additional,
                                                   ZqCallStatus* status);

/* ---------------------------------------------------------------------------
 * Futures. Thirteen families, one per result type, named by their suffix;
 * poll, cancel and free behave alike in all of them. The operations of this
 * library all produce text, so hosts use the rust_buffer family; completing
 * a future through another family gives status 2 and drops the result.
 *
 * poll(handle, continuation, data): runs the operation on the calling thread
 *   until it finishes or must wait. When it has finished (or the future was
 *   cancelled), calls continuation(data, READY) before returning. Else the
 *   continuation is stored and called once later: with MAYBE_READY (poll
 *   again) or, on cancel or free, with READY (see ZqContinuationCallback).
 *   Poll a handle again after its continuation has been called; a poll
 *   while one is stored calls the stored one with READY and replaces it.
 * complete(handle, status): after READY, collects the result once. The
 *   result buffer belongs to the host, which frees it with
 *   ffi_zq_uniffi_core_rustbuffer_free(). A failed operation writes status 1
 *   or 2 (the host frees error_buf) and returns the zero value; a cancelled
 *   future, or a second complete, gives status 3. Complete before READY is a
 *   cancel: the operation ends for good and its answer is lost (status 3; a
 *   stored continuation is called with READY).
 * cancel(handle): the operation stops at its current wait, at once, and
 *   gives up its client's turn without waiting for free: a call waiting for
 *   it leaves the line, its locks are let go, and only a request already on
 *   the wire keeps the turn until that exchange ends (within the 30-second
 *   limit), freed or not; its answer is then dropped unread. A stored
 *   continuation is called with READY, after all that was let go;
 *   complete then gives status 3 unless the operation had finished, whose
 *   result it still hands over. Cancel, complete and free may be called
 *   from any thread, also from a continuation; each waits for a poll of the
 *   same handle running on another thread to return, never for a
 *   continuation.
 * free(handle): releases the future, whatever its state; call it once per
 *   handle, after complete or to abandon the operation. A stored
 *   continuation is called with READY, as for cancel, after all that was
 *   let go. The handle is invalid afterwards.
 *
 * A handle the library does not know, or one already freed, is refused:
 * poll logs it and calls the continuation with READY at once, cancel and
 * free log it and return; complete gives status 2 with a message and
 * returns the zero value.
 */

void ffi_zq_uniffi_core_rust_future_poll_rust_buffer(ZqFutureHandle handle,
                                                     ZqContinuationCallback continuation,
                                                     uint64_t callback_data);
void ffi_zq_uniffi_core_rust_future_cancel_rust_buffer(ZqFutureHandle handle);
ZqByteBuffer ffi_zq_uniffi_core_rust_future_complete_rust_buffer(ZqFutureHandle handle,
                                                                 ZqCallStatus* status);
void ffi_zq_uniffi_core_rust_future_free_rust_buffer(ZqFutureHandle handle);

/* The other twelve families, alike but for the type their complete
   function returns. */

/* u8: complete returns uint8_t. */
void ffi_zq_uniffi_core_rust_future_poll_u8(ZqFutureHandle handle,
                                            ZqContinuationCallback continuation,
                                            uint64_t callback_data);
void ffi_zq_uniffi_core_rust_future_cancel_u8(ZqFutureHandle handle);
uint8_t ffi_zq_uniffi_core_rust_future_complete_u8(ZqFutureHandle handle, ZqCallStatus* status);
void ffi_zq_uniffi_core_rust_future_free_u8(ZqFutureHandle handle);

/* i8: complete returns int8_t. */
void ffi_zq_uniffi_core_rust_future_poll_i8(ZqFutureHandle handle,
                                            ZqContinuationCallback continuation,
                                            uint64_t callback_data);
void ffi_zq_uniffi_core_rust_future_cancel_i8(ZqFutureHandle handle);
int8_t ffi_zq_uniffi_core_rust_future_complete_i8(ZqFutureHandle handle, ZqCallStatus* status);
void ffi_zq_uniffi_core_rust_future_free_i8(ZqFutureHandle handle);

/* u16: complete returns uint16_t. */
void ffi_zq_uniffi_core_rust_future_poll_u16(ZqFutureHandle handle,
                                             ZqContinuationCallback continuation,
                                             uint64_t callback_data);
void ffi_zq_uniffi_core_rust_future_cancel_u16(ZqFutureHandle handle);
uint16_t ffi_zq_uniffi_core_rust_future_complete_u16(ZqFutureHandle handle, ZqCallStatus* status);
void ffi_zq_uniffi_core_rust_future_free_u16(ZqFutureHandle handle);

/* i16: complete returns int16_t. */
void ffi_zq_uniffi_core_rust_future_poll_i16(ZqFutureHandle handle,
                                             ZqContinuationCallback continuation,
                                             uint64_t callback_data);
void ffi_zq_uniffi_core_rust_future_cancel_i16(ZqFutureHandle handle);
int16_t ffi_zq_uniffi_core_rust_future_complete_i16(ZqFutureHandle handle, ZqCallStatus* status);
void ffi_zq_uniffi_core_rust_future_free_i16(ZqFutureHandle handle);

/* u32: complete returns uint32_t. */
void ffi_zq_uniffi_core_rust_future_poll_u32(ZqFutureHandle handle,
                                             ZqContinuationCallback continuation,
                                             uint64_t callback_data);
void ffi_zq_uniffi_core_rust_future_cancel_u32(ZqFutureHandle handle);
uint32_t ffi_zq_uniffi_core_rust_future_complete_u32(ZqFutureHandle handle, ZqCallStatus* status);
void ffi_zq_uniffi_core_rust_future_free_u32(ZqFutureHandle handle);

/* i32: complete returns int32_t. */
void ffi_zq_uniffi_core_rust_future_poll_i32(ZqFutureHandle handle,
                                             ZqContinuationCallback continuation,
                                             uint64_t callback_data);
void ffi_zq_uniffi_core_rust_future_cancel_i32(ZqFutureHandle handle);
int32_t ffi_zq_uniffi_core_rust_future_complete_i32(ZqFutureHandle handle, ZqCallStatus* status);
void ffi_zq_uniffi_core_rust_future_free_i32(ZqFutureHandle handle);

/* u64: complete returns uint64_t. */
void ffi_zq_uniffi_core_rust_future_poll_u64(ZqFutureHandle handle,
                                             ZqContinuationCallback continuation,
                                             uint64_t callback_data);
void ffi_zq_uniffi_core_rust_future_cancel_u64(ZqFutureHandle handle);
uint64_t ffi_zq_uniffi_core_rust_future_complete_u64(ZqFutureHandle handle, ZqCallStatus* status);
void ffi_zq_uniffi_core_rust_future_free_u64(ZqFutureHandle handle);

/* i64: complete returns int64_t. */
void ffi_zq_uniffi_core_rust_future_poll_i64(ZqFutureHandle handle,
                                             ZqContinuationCallback continuation,
                                             uint64_t callback_data);
void ffi_zq_uniffi_core_rust_future_cancel_i64(ZqFutureHandle handle);
int64_t ffi_zq_uniffi_core_rust_future_complete_i64(ZqFutureHandle handle, ZqCallStatus* status);
void ffi_zq_uniffi_core_rust_future_free_i64(ZqFutureHandle handle);

/* f32: complete returns float. */
void ffi_zq_uniffi_core_rust_future_poll_f32(ZqFutureHandle handle,
                                             ZqContinuationCallback continuation,
                                             uint64_t callback_data);
void ffi_zq_uniffi_core_rust_future_cancel_f32(ZqFutureHandle handle);
float ffi_zq_uniffi_core_rust_future_complete_f32(ZqFutureHandle handle, ZqCallStatus* status);
void ffi_zq_uniffi_core_rust_future_free_f32(ZqFutureHandle handle);

/* f64: complete returns double. */
void ffi_zq_uniffi_core_rust_future_poll_f64(ZqFutureHandle handle,
                                             ZqContinuationCallback continuation,
                                             uint64_t callback_data);
void ffi_zq_uniffi_core_rust_future_cancel_f64(ZqFutureHandle handle);
double ffi_zq_uniffi_core_rust_future_complete_f64(ZqFutureHandle handle, ZqCallStatus* status);
void ffi_zq_uniffi_core_rust_future_free_f64(ZqFutureHandle handle);

/* pointer: complete returns void*. */
void ffi_zq_uniffi_core_rust_future_poll_pointer(ZqFutureHandle handle,
                                                 ZqContinuationCallback continuation,
                                                 uint64_t callback_data);
void ffi_zq_uniffi_core_rust_future_cancel_pointer(ZqFutureHandle handle);
void* ffi_zq_uniffi_core_rust_future_complete_pointer(ZqFutureHandle handle, ZqCallStatus* status);
void ffi_zq_uniffi_core_rust_future_free_pointer(ZqFutureHandle handle);

/* void: complete returns void. */
void ffi_zq_uniffi_core_rust_future_poll_void(ZqFutureHandle handle,
                                              ZqContinuationCallback continuation,
                                              uint64_t callback_data);
void ffi_zq_uniffi_core_rust_future_cancel_void(ZqFutureHandle handle);
void ffi_zq_uniffi_core_rust_future_complete_void(ZqFutureHandle handle, ZqCallStatus* status);
void ffi_zq_uniffi_core_rust_future_free_void(ZqFutureHandle handle);

/* ---------------------------------------------------------------------------
 * Threads and unloading
 *
 * Nothing of the library runs when it is loaded. The first operation whose
 * argument reads builds the library's core, which looks up the certificate
 * locations (SSL_CERT_FILE, SSL_CERT_DIR, else the system's; read once per
 * process, so set them before that) and starts one I/O thread that sends the
 * HTTP requests, named "zq-io", and the delivery threads that call
 * continuations, named "zq-delivery" (a pool that grows while its threads
 * are held up inside continuations, up to the bound ZqContinuationCallback
 * states). The core and its threads live until the process ends. A host
 * runtime may end a thread inside a continuation (forced unwinding,
 * pthread_exit): only that thread ends.
 *
 * Unloading: the library is marked not unloadable (linked with -z
 * nodelete). dlclose() drops the host's reference but leaves the library
 * mapped, so its threads never run in unmapped code, and a later dlopen()
 * finds the same library with the same clients. Release clients and free
 * futures before dropping the reference all the same.
 */

#if defined(__GNUC__)
#pragma GCC visibility pop
#endif

#endif /* ZQ_UNIFFI_CORE_H */
