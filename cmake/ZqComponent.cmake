# zq_unit_test(NAME <target> SOURCES <files...> LIBS <targets...>)
#
# Builds one GoogleTest executable and registers each of its tests with
# CTest. Discovery happens when ctest runs, so the build never executes
# test binaries. Tests run in the build's top directory: a compiler cache
# with a base directory makes __FILE__ relative to it, and the fixture
# readers find their files through __FILE__.
function(zq_unit_test)
  if(NOT ZQ_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${ARG_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
endfunction()

# zq_benchmark(NAME <target> SOURCES <files...> LIBS <targets...>)
#
# Builds one Google Benchmark executable. Benchmarks are built with the
# rest but never run by ctest.
function(zq_benchmark)
  if(NOT ZQ_BUILD_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
