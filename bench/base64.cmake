# Base64url decoding by the vector and the scalar path, and the transport's
# forward decoding, on one 7 MB text and on many 400-byte texts, and a 7 MB
# answer opened (bench/run_base64.sh runs it pinned and gives the ratios).
zq_benchmark(NAME base64_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/base64_bench.cc
  LIBS zq-encoding zq-crypto)
