# Reading and writing a large list of item overviews, against nlohmann-json.
find_package(nlohmann_json 3 REQUIRED)
zq_benchmark(NAME json_benchmark SOURCES json_benchmark.cc LIBS json nlohmann_json::nlohmann_json)

# Resident memory around one large document read and released (a plain
# program: bench/json_memory [megabytes] [rounds]).
if(ZQ_BUILD_BENCHMARKS)
  add_executable(json_memory json_memory.cc)
  target_link_libraries(json_memory PRIVATE json)
endif()
