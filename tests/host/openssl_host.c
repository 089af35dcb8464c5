/* A host whose own executable exports a copy of OpenSSL, as the official
   Node.js binaries do: it is linked with a static libcrypto (all of it, or
   only what it uses itself) or with the static libssl and libcrypto it
   does TLS with itself, and --export-dynamic. It loads the library with
   dlopen(), plainly or with RTLD_DEEPBIND, signs in, lists the vaults, and
   releases client "0", printing how each call ended:

     host TLS: HTTP/1.1 ...         (the TLS host: its own HTTPS request)
     init_client: client 0          or   init_client: status 1: <message>
     VaultsListAll: status 0
     release_client: status 0       or   release_client: status 1: <message>

   ZQ_LOAD_FIRST=FILE: that library is loaded plainly first, as another
   library that links the system's OpenSSL (libpq, libcurl) would be; with
   ZQ_LOAD_FIRST_DEEP=1, it is loaded with RTLD_DEEPBIND.
   ZQ_LOAD_AFTER=FILE: once the library has checked its OpenSSL (an
   invocation for a client that does not exist builds its core), that
   library is loaded with RTLD_GLOBAL, as a plugin that brings a copy of
   OpenSSL of its own may be, before the sign-in. Built with
   ZQ_HOST_WITHOUT_OPENSSL, the host has no OpenSSL of its own.
   The TLS host sends its request to 127.0.0.1 at the port ZQ_HOST_TLS_PORT,
   verified against SSL_CERT_FILE.

   Usage: openssl_host LIBRARY plain|deep|lazy TOKEN
   (lazy: plainly, with RTLD_LAZY, as Rust's libloading::Library::new
   loads) */

#include <dlfcn.h>
#ifndef ZQ_HOST_WITHOUT_OPENSSL
#include <openssl/crypto.h>
#include <openssl/evp.h>
#endif
#ifdef ZQ_HOST_DOES_TLS
#include <openssl/ssl.h>
#endif
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zq_uniffi_core.h"

static struct {
  ZqByteBuffer (*from_bytes)(ZqHostBytes, ZqCallStatus*);
  void (*free_buffer)(ZqByteBuffer, ZqCallStatus*);
  ZqFutureHandle (*init_client)(ZqByteBuffer);
  ZqFutureHandle (*invoke)(ZqByteBuffer);
  void (*release_client)(ZqByteBuffer, ZqCallStatus*);
  void (*poll)(ZqFutureHandle, ZqContinuationCallback, uint64_t);
  ZqByteBuffer (*complete)(ZqFutureHandle, ZqCallStatus*);
  void (*free_future)(ZqFutureHandle);
} zq;

static void* function(void* library, const char* name) {
  void* address = dlsym(library, name);
  if (address == NULL) {
    fprintf(stderr, "openssl_host: %s is missing\n", name);
    exit(2);
  }
  return address;
}

static ZqCallStatus fresh_status(void) {
  ZqCallStatus status;
  memset(&status, 0, sizeof status);
  return status;
}

static ZqByteBuffer text_buffer(const char* text) {
  ZqCallStatus status = fresh_status();
  ZqHostBytes bytes;
  bytes.len = (int32_t)strlen(text);
  bytes.data = (const uint8_t*)text;
  return zq.from_bytes(bytes, &status);
}

/* Prints "<what>: " and the outcome: the text on success (after `success`),
   else the status and its message. The buffers are freed. */
static void report(const char* what, const char* success, ZqCallStatus* status,
                   ZqByteBuffer result) {
  ZqCallStatus ignored = fresh_status();
  if (status->code == ZQ_UNIFFI_CORE_STATUS_SUCCESS) {
    printf("%s: %s%.*s\n", what, success, result.len, (const char*)result.data);
  } else {
    /* status 1: skip the error record's index and length */
    int skip = status->code == ZQ_UNIFFI_CORE_STATUS_ERROR ? 8 : 0;
    int length = status->error_buf.len > skip ? status->error_buf.len - skip : 0;
    printf("%s: status %d: %.*s\n", what, status->code, length,
           (const char*)status->error_buf.data + skip);
    if (status->error_buf.data != NULL) zq.free_buffer(status->error_buf, &ignored);
  }
  if (result.data != NULL) zq.free_buffer(result, &ignored);
}

struct wait {
  pthread_mutex_t lock;
  pthread_cond_t fired;
  int done;
  int8_t code;
};

static void on_poll(uint64_t data, int8_t code) {
  struct wait* w = (struct wait*)(uintptr_t)data;
  pthread_mutex_lock(&w->lock);
  w->code = code;
  w->done = 1;
  pthread_cond_signal(&w->fired);
  pthread_mutex_unlock(&w->lock);
}

static void run(const char* what, const char* success, ZqFutureHandle handle) {
  struct wait w = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, 0, 0};
  ZqCallStatus status = fresh_status();
  ZqByteBuffer result;
  do {
    w.done = 0;
    zq.poll(handle, on_poll, (uint64_t)(uintptr_t)&w);
    pthread_mutex_lock(&w.lock);
    while (!w.done) pthread_cond_wait(&w.fired, &w.lock);
    pthread_mutex_unlock(&w.lock);
  } while (w.code != ZQ_UNIFFI_CORE_POLL_READY);
  result = zq.complete(handle, &status);
  zq.free_future(handle);
  report(what, success, &status, result);
}

#ifdef ZQ_HOST_DOES_TLS
/* The host's own use of TLS: one HTTPS request through the OpenSSL linked
   into this executable. Prints the answer's status line. */
static void host_tls_request(void) {
  char address[64];
  char line[256];
  const char* port = getenv("ZQ_HOST_TLS_PORT");
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  BIO* connection;
  SSL* ssl = NULL;
  int length;
  if (port == NULL || context == NULL ||
      SSL_CTX_load_verify_locations(context, getenv("SSL_CERT_FILE"), NULL) != 1) {
    fprintf(stderr, "openssl_host: no port, or no certificate authority to verify with\n");
    exit(2);
  }
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, NULL);
  snprintf(address, sizeof address, "127.0.0.1:%s", port);
  connection = BIO_new_ssl_connect(context);
  BIO_get_ssl(connection, &ssl);
  SSL_set_tlsext_host_name(ssl, "localhost");
  SSL_set1_host(ssl, "localhost");
  BIO_set_conn_hostname(connection, address);
  if (BIO_do_connect(connection) <= 0 || BIO_do_handshake(connection) <= 0 ||
      BIO_puts(connection, "GET / HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n") <= 0) {
    fprintf(stderr, "openssl_host: the host's own TLS request failed\n");
    exit(2);
  }
  length = BIO_read(connection, line, (int)sizeof line - 1);
  line[length > 0 ? length : 0] = '\0';
  printf("host TLS: %.*s\n", (int)strcspn(line, "\r\n"), line);
  BIO_free_all(connection);
  SSL_CTX_free(context);
}
#endif

int main(int argc, char** argv) {
  static char config[8192];
  ZqCallStatus status = fresh_status();
  void* library;
  int flags = RTLD_NOW;
  if (argc != 4) {
    fprintf(stderr, "usage: openssl_host LIBRARY plain|deep TOKEN\n");
    return 2;
  }
#ifndef ZQ_HOST_WITHOUT_OPENSSL
  /* The host's own use of its OpenSSL, which links that part of it. */
  EVP_MD_CTX_free(EVP_MD_CTX_new());
  if (OpenSSL_version_num() == 0) return 2;
#endif
#ifdef ZQ_HOST_DOES_TLS
  host_tls_request();
#endif
  if (getenv("ZQ_LOAD_FIRST") != NULL) {
    int first_flags = RTLD_NOW;
    if (getenv("ZQ_LOAD_FIRST_DEEP") != NULL) first_flags |= RTLD_DEEPBIND;
    if (dlopen(getenv("ZQ_LOAD_FIRST"), first_flags) == NULL) {
      fprintf(stderr, "openssl_host: %s\n", dlerror());
      return 2;
    }
  }

  if (strcmp(argv[2], "deep") == 0) flags |= RTLD_DEEPBIND;
  if (strcmp(argv[2], "lazy") == 0) flags = RTLD_LAZY;
  library = dlopen(argv[1], flags);
  if (library == NULL) {
    fprintf(stderr, "openssl_host: %s\n", dlerror());
    return 2;
  }
  zq.from_bytes = function(library, "ffi_zq_uniffi_core_rustbuffer_from_bytes");
  zq.free_buffer = function(library, "ffi_zq_uniffi_core_rustbuffer_free");
  zq.init_client = function(library, "uniffi_zq_uniffi_core_fn_func_init_client");
  zq.invoke = function(library, "uniffi_zq_uniffi_core_fn_func_invoke");
  zq.release_client = function(library, "uniffi_zq_uniffi_core_fn_func_release_client");
  zq.poll = function(library, "ffi_zq_uniffi_core_rust_future_poll_rust_buffer");
  zq.complete = function(library, "ffi_zq_uniffi_core_rust_future_complete_rust_buffer");
  zq.free_future = function(library, "ffi_zq_uniffi_core_rust_future_free_rust_buffer");

  snprintf(config, sizeof config,
           "{\"serviceAccountToken\":\"%s\",\"programmingLanguage\":\"C\","
           "\"sdkVersion\":\"1.0.0\",\"integrationName\":\"OpenSSL host\","
           "\"integrationVersion\":\"1.0.0\",\"requestLibraryName\":\"none\","
           "\"requestLibraryVersion\":\"1.0.0\",\"os\":\"linux\",\"osVersion\":\"6.1.0\","
           "\"architecture\":\"x86_64\"}",
           argv[3]);
  if (getenv("ZQ_LOAD_AFTER") != NULL) {
    run("VaultsListAll of client 99", "",
        zq.invoke(text_buffer("{\"invocation\":{\"clientId\":99,\"parameters\":"
                              "{\"name\":\"VaultsListAll\",\"parameters\":{}}}}")));
    if (dlopen(getenv("ZQ_LOAD_AFTER"), RTLD_NOW | RTLD_GLOBAL) == NULL) {
      fprintf(stderr, "openssl_host: %s\n", dlerror());
      return 2;
    }
  }
  run("init_client", "client ", zq.init_client(text_buffer(config)));
  run("VaultsListAll", "",
      zq.invoke(text_buffer("{\"invocation\":{\"clientId\":0,\"parameters\":"
                            "{\"name\":\"VaultsListAll\",\"parameters\":{}}}}")));
  zq.release_client(text_buffer("0"), &status);
  report("release_client", "released", &status, text_buffer(""));
  fflush(stdout);
  return 0;
}
