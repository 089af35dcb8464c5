# One host's blocked continuation against another client's requests, and the
# per-call cost of the boundary. Not a Google Benchmark program: run it
# through bench/run_host_stall.sh, which starts the service, pins both and
# compares two builds of the library in the same run.
if(ZQ_BUILD_BENCHMARKS)
  find_package(nlohmann_json 3 REQUIRED)
  add_executable(host_stall_bench
    ${CMAKE_CURRENT_LIST_DIR}/host_stall/main.cc
    ${CMAKE_CURRENT_LIST_DIR}/end_to_end/library_driver.cc)
  target_link_libraries(host_stall_bench PRIVATE zq-uniffi-core nlohmann_json::nlohmann_json
    Threads::Threads)
endif()
