# zq_unit_test(NAME <target> SOURCES <files...> LIBS <targets...>)
#
# Builds GoogleTest executables and registers each of their tests with
# CTest. Discovery happens when ctest runs, so the build never executes
# test binaries.
#
# The unit tests of one directory form one executable, named by the first
# call there; the names of later calls are aliases of it. With
# ZQ_UNITY_BUILD its sources are compiled as one unit, so that the headers
# and templates they share are compiled once: names at file scope
# (unnamed namespaces included) must differ between the test sources of a
# directory, and so must the names of their tests.
function(zq_unit_test)
  if(NOT ZQ_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS" ${ARGN})
  get_directory_property(executable ZQ_UNIT_TEST_EXECUTABLE)
  if(executable)
    target_sources(${executable} PRIVATE ${ARG_SOURCES})
    target_link_libraries(${executable} PRIVATE ${ARG_LIBS})
    add_executable(${ARG_NAME} ALIAS ${executable})
    return()
  endif()
  set_directory_properties(PROPERTIES ZQ_UNIT_TEST_EXECUTABLE ${ARG_NAME})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # ctest starts the executable once per test: without position-independent
  # code it has almost no relocations to apply at each start.
  set_target_properties(${ARG_NAME} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  # Tests run in the build's top directory, where Ninja runs the compiler:
  # a test that finds its data files through __FILE__ sees a path relative
  # to it when ccache (with base_dir) compiled it.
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
