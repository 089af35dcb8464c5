/*
 * An example host of libzq_uniffi_core in C11: checks that the library has
 * the interface this host was built for, signs a client in with a
 * service-account token, lists the vaults and the items of one vault, gets
 * one item, resolves a secret reference and releases the client.
 *
 * Usage: example_host TOKEN VAULT_ID ITEM_ID SECRET_REFERENCE
 *
 * Build against the installed library:
 *   cc -std=c11 -pedantic -Wall -Wextra -Werror example_host.c \
 *      $(pkg-config --cflags --libs zq_uniffi_core) -o example_host
 */

#include <inttypes.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <threads.h>
#include <zq_uniffi_core.h>

/* ---- Buffers and call statuses */

static ZqCallStatus fresh_status(void) {
  ZqCallStatus status = {ZQ_UNIFFI_CORE_STATUS_SUCCESS, {0, 0, NULL}};
  return status;
}

static void free_buffer(ZqByteBuffer buffer) {
  ZqCallStatus status = fresh_status();
  ffi_zq_uniffi_core_rustbuffer_free(buffer, &status);
}

/* The text of a buffer the library returned, as a C string owned by the
   caller; the buffer is freed. */
static char* take_text(ZqByteBuffer buffer) {
  char* text = malloc((size_t)buffer.len + 1);
  if (text == NULL) abort();
  if (buffer.len > 0) memcpy(text, buffer.data, (size_t)buffer.len);
  text[buffer.len] = '\0';
  free_buffer(buffer);
  return text;
}

/* Prints why a call failed and frees the status's buffer. Status 1 carries
   the serialised error: variant index and message length, both big-endian
   32-bit, then the UTF-8 message. Status 2 carries a bare message. */
static void report_failure(const char* what, ZqCallStatus* status) {
  const ZqByteBuffer record = status->error_buf;
  const uint8_t* message = record.data;
  int32_t length = record.len;
  if (status->code == ZQ_UNIFFI_CORE_STATUS_ERROR && record.len >= 8) {
    message = record.data + 8;
    length = record.len - 8;
  }
  fprintf(stderr, "%s failed with status %d: %.*s\n", what, status->code, (int)length,
          length > 0 ? (const char*)message : "");
  if (record.data != NULL) free_buffer(record);
  *status = fresh_status();
}

/* A library buffer holding a copy of `text`. */
static ZqByteBuffer buffer_of(const char* text) {
  ZqCallStatus status = fresh_status();
  ZqHostBytes bytes = {(int32_t)strlen(text), (const uint8_t*)text};
  ZqByteBuffer buffer = ffi_zq_uniffi_core_rustbuffer_from_bytes(bytes, &status);
  if (status.code != ZQ_UNIFFI_CORE_STATUS_SUCCESS) {
    report_failure("rustbuffer_from_bytes", &status);
    exit(EXIT_FAILURE);
  }
  return buffer;
}

/* ---- Futures
 *
 * The continuation runs inside poll on this thread, or later on one of the
 * library's delivery threads; it only hands the poll code to the thread
 * that waits for it, which polls again or completes. */

typedef struct Wake {
  mtx_t lock;
  cnd_t changed;
  int fired;
  int8_t poll_code;
} Wake;

static void on_continuation(uint64_t callback_data, int8_t poll_code) {
  Wake* wake = (Wake*)(uintptr_t)callback_data;
  mtx_lock(&wake->lock);
  wake->fired = 1;
  wake->poll_code = poll_code;
  cnd_signal(&wake->changed);
  mtx_unlock(&wake->lock);
}

/* Polls `future` until it is ready, completes it and frees it: the result
   text (owned by the caller), or NULL after reporting the failure. */
static char* run_future(const char* what, ZqFutureHandle future) {
  Wake wake;
  if (future == NULL) abort(); /* out of memory */
  mtx_init(&wake.lock, mtx_plain);
  cnd_init(&wake.changed);
  for (;;) {
    wake.fired = 0;
    ffi_zq_uniffi_core_rust_future_poll_rust_buffer(future, on_continuation,
                                                    (uint64_t)(uintptr_t)&wake);
    mtx_lock(&wake.lock);
    while (!wake.fired) cnd_wait(&wake.changed, &wake.lock);
    mtx_unlock(&wake.lock);
    if (wake.poll_code == ZQ_UNIFFI_CORE_POLL_READY) break;
  }
  cnd_destroy(&wake.changed);
  mtx_destroy(&wake.lock);

  ZqCallStatus status = fresh_status();
  ZqByteBuffer result = ffi_zq_uniffi_core_rust_future_complete_rust_buffer(future, &status);
  ffi_zq_uniffi_core_rust_future_free_rust_buffer(future);
  if (status.code != ZQ_UNIFFI_CORE_STATUS_SUCCESS) {
    report_failure(what, &status);
    return NULL;
  }
  return take_text(result);
}

/* ---- Requests. Real hosts build and read these texts with a JSON
   library; the example only needs to quote its arguments. */

/* `text` as a JSON string; NULL when it holds a character that would need
   more than the two escapes handled here. */
static char* json_string(const char* text) {
  char* quoted = malloc(2 * strlen(text) + 3);
  char* out = quoted;
  if (quoted == NULL) abort();
  *out++ = '"';
  for (const char* in = text; *in != '\0'; ++in) {
    if ((unsigned char)*in < 0x20) {
      free(quoted);
      return NULL;
    }
    if (*in == '"' || *in == '\\') *out++ = '\\';
    *out++ = *in;
  }
  *out++ = '"';
  *out = '\0';
  return quoted;
}

/* printf's text of `format` and the arguments, in a new string. */
static char* format_text(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int length = vsnprintf(NULL, 0, format, arguments);
  va_end(arguments);
  if (length < 0) abort();
  char* text = malloc((size_t)length + 1);
  if (text == NULL) abort();
  va_start(arguments, format);
  vsnprintf(text, (size_t)length + 1, format, arguments);
  va_end(arguments);
  return text;
}

/* Runs invocation `name` with its parameters (a JSON object) on the client;
   prints and frees the answer. Returns 0 on success. */
static int invoke(const char* client_id, const char* name, const char* parameters) {
  char* invocation = format_text(
      "{\"invocation\":{\"clientId\":%s,\"parameters\":{\"name\":\"%s\",\"parameters\":%s}}}",
      client_id, name, parameters);
  char* answer = run_future(name, uniffi_zq_uniffi_core_fn_func_invoke(buffer_of(invocation)));
  free(invocation);
  if (answer == NULL) return 1;
  printf("%s: %s\n", name, answer);
  free(answer);
  return 0;
}

/* ---- The run */

static int check_interface(void) {
  const uint32_t contract = ffi_zq_uniffi_core_uniffi_contract_version();
  printf("contract version %" PRIu32 ", checksums %#06x %#06x %#06x\n", contract,
         (unsigned)uniffi_zq_uniffi_core_checksum_func_init_client(),
         (unsigned)uniffi_zq_uniffi_core_checksum_func_invoke(),
         (unsigned)uniffi_zq_uniffi_core_checksum_func_release_client());
  if (contract != ZQ_UNIFFI_CORE_CONTRACT_VERSION ||
      uniffi_zq_uniffi_core_checksum_func_init_client() != ZQ_UNIFFI_CORE_CHECKSUM_INIT_CLIENT ||
      uniffi_zq_uniffi_core_checksum_func_invoke() != ZQ_UNIFFI_CORE_CHECKSUM_INVOKE ||
      uniffi_zq_uniffi_core_checksum_func_release_client() !=
          ZQ_UNIFFI_CORE_CHECKSUM_RELEASE_CLIENT) {
    fprintf(stderr, "the library's interface is not the one this host was built for\n");
    return 1;
  }
  return 0;
}

static int release_client(const char* client_id) {
  ZqCallStatus status = fresh_status();
  uniffi_zq_uniffi_core_fn_func_release_client(buffer_of(client_id), &status);
  if (status.code != ZQ_UNIFFI_CORE_STATUS_SUCCESS) {
    report_failure("release_client", &status);
    return 1;
  }
  printf("release_client: client %s released\n", client_id);
  return 0;
}

/* The work on a signed-in client; returns 0 when every invocation
   succeeded. */
static int use_client(const char* client_id, const char* vault, const char* item,
                      const char* reference) {
  int failed = invoke(client_id, "VaultsListAll", "{}");
  char* parameters = format_text("{\"vault_id\":%s}", vault);
  failed |= invoke(client_id, "ItemsListAll", parameters);
  free(parameters);
  parameters = format_text("{\"vault_id\":%s,\"item_id\":%s}", vault, item);
  failed |= invoke(client_id, "ItemsGet", parameters);
  free(parameters);
  parameters = format_text("{\"secret_reference\":%s}", reference);
  failed |= invoke(client_id, "SecretsResolve", parameters);
  free(parameters);
  return failed;
}

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: %s TOKEN VAULT_ID ITEM_ID SECRET_REFERENCE\n", argv[0]);
    return 2;
  }
  if (check_interface() != 0) return 1;

  char* quoted[4];
  for (int i = 0; i < 4; ++i) {
    quoted[i] = json_string(argv[i + 1]);
    if (quoted[i] == NULL) {
      fprintf(stderr, "argument %d holds a control character\n", i + 1);
      return 2;
    }
  }
  /* The configuration: all ten fields are required strings. */
  char* config = format_text(
      "{\"serviceAccountToken\":%s,\"programmingLanguage\":\"C\",\"sdkVersion\":\"1.0.0\","
      "\"integrationName\":\"Example host\",\"integrationVersion\":\"1.0.0\","
      "\"requestLibraryName\":\"none\",\"requestLibraryVersion\":\"1.0.0\",\"os\":\"linux\","
      "\"osVersion\":\"6.1.0\",\"architecture\":\"x86_64\"}",
      quoted[0]);
  char* client_id =
      run_future("init_client", uniffi_zq_uniffi_core_fn_func_init_client(buffer_of(config)));
  free(config);

  int failed = 1;
  if (client_id != NULL) {
    printf("init_client: client %s\n", client_id);
    failed = use_client(client_id, quoted[1], quoted[2], quoted[3]);
    failed |= release_client(client_id);
    free(client_id);
  }
  for (int i = 0; i < 4; ++i) free(quoted[i]);
  return failed ? EXIT_FAILURE : EXIT_SUCCESS;
}
