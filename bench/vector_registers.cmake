# The cost of clearing the vector registers on the way out of an exported
# call (bench/run_vector_registers.sh runs it pinned and gives the ratio).
zq_benchmark(NAME vector_registers_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/vector_registers_bench.cc
  LIBS zq-uniffi-core-internals)
