# Sealing and opening JWE-B blobs with AesKey against raw EVP AES-256-GCM.
zq_benchmark(NAME jwe_b_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/jwe_b_bench.cc LIBS zq-crypto)
