# An ItemsPut's own work (checks, merge, the stored and answered texts) on
# items of 5,000 to 20,000 fields, with one id and with distinct ids, against
# reading and writing the same texts (bench/run_item_edit.sh runs it pinned
# and gives the ratios).
zq_benchmark(NAME item_edit_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/item_edit_bench.cc
  LIBS zq-sdk-core)
