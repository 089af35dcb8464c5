/* A shared library that brings a whole copy of OpenSSL of its own (the
   static libssl and libcrypto, linked in whole and exported), as a plugin
   or a vendored client library may: the OpenSSL host loads it with
   RTLD_GLOBAL after the library has checked its OpenSSL. */

int zq_other_openssl_loaded(void);

int zq_other_openssl_loaded(void) { return 1; }
