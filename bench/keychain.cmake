# Building a keychain from one MUK keyset and unwrapping one vault key, against
# the raw OpenSSL operations the unlock cannot avoid.
zq_benchmark(NAME keychain_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/keychain_bench.cc LIBS zq-crypto)
