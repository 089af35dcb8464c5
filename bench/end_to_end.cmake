# The library end to end against the test service, next to the floor of each
# operation (raw OpenSSL and nlohmann-json on the same data). Not a Google
# Benchmark program: run it through bench/run_end_to_end.sh, which starts
# the service and pins both.
if(ZQ_BUILD_BENCHMARKS)
  find_package(nlohmann_json 3 REQUIRED)
  find_package(simdjson REQUIRED)
  add_executable(end_to_end_bench
    ${CMAKE_CURRENT_LIST_DIR}/end_to_end/main.cc
    ${CMAKE_CURRENT_LIST_DIR}/end_to_end/library_driver.cc
    ${CMAKE_CURRENT_LIST_DIR}/end_to_end/floors.cc)
  target_link_libraries(end_to_end_bench PRIVATE zq-uniffi-core nlohmann_json::nlohmann_json
    simdjson::simdjson OpenSSL::Crypto)
endif()
