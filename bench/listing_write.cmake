# Writing the result text of a 10,000-item listing from overviews already
# read, against hand-written appends of the same text.
zq_benchmark(NAME listing_write_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/listing_write_bench.cc
  LIBS zq-sdk-core)
