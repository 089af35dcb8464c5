# Unit tests are compiled in few, large units: every test source includes
# GoogleTest, the standard library and the headers of the layers below it,
# and a combined unit compiles those and their templates once. The unit
# tests of one directory, or of one group of directories below, form one
# executable; with ZQ_UNITY_BUILD its sources are one unit. So names at file
# scope (unnamed namespaces included) must differ between the test sources
# of a directory or group, and so must the names of their tests.
#
# ZQ_UNIT_TEST_GROUPS names the groups; ZQ_UNIT_TEST_GROUP_<name> lists the
# directories of group <name>, relative to the project root. A directory
# that passes compile definitions to its test executable stays out of them.
set(ZQ_UNIT_TEST_GROUPS foundation service item sdk)
set(ZQ_UNIT_TEST_GROUP_foundation
  foundation/zq-encoding foundation/zq-encoding/utf8 foundation/random foundation/clock
  foundation/opaque foundation/ids foundation/zq-log foundation/json foundation/async
  loose-url zq-totp password-strength)
set(ZQ_UNIT_TEST_GROUP_service
  service-records user-agent throttle-token zq-q4-client zq-service-account-token-parser
  zq-service-account-authentication)
set(ZQ_UNIT_TEST_GROUP_item
  model/zq-model-item zq-item-format vault-model zq-decrypted-item-api zq-secret-reference)
set(ZQ_UNIT_TEST_GROUP_sdk sdk-errors zq-device ffi/zq-sdk-core ffi/zq-uniffi-core)

# The unit-test executable of the current directory: <group>-unit-tests
# for a directory of a group, else nothing (the directory's first call
# names it).
function(zq_unit_test_executable out)
  file(RELATIVE_PATH directory ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(${out} "" PARENT_SCOPE)
  foreach(group IN LISTS ZQ_UNIT_TEST_GROUPS)
    if(directory IN_LIST ZQ_UNIT_TEST_GROUP_${group})
      set(${out} ${group}-unit-tests PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

# zq_unit_test(NAME <target> SOURCES <files...> LIBS <targets...>)
#
# Adds GoogleTest sources to the unit-test executable of the directory's
# group, or of the directory (named by its first call), and makes NAME an
# alias of it. Each test is registered with CTest when ctest runs, so the
# build never executes test binaries.
function(zq_unit_test)
  if(NOT ZQ_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS" ${ARGN})
  zq_unit_test_executable(executable)
  if(NOT executable)
    get_directory_property(executable ZQ_UNIT_TEST_EXECUTABLE)
    if(NOT executable)
      set_directory_properties(PROPERTIES ZQ_UNIT_TEST_EXECUTABLE ${ARG_NAME})
      set(executable ${ARG_NAME})
    endif()
  endif()
  if(NOT TARGET ${executable})
    zq_add_unit_test_executable(${executable})
  endif()
  target_sources(${executable} PRIVATE ${ARG_SOURCES})
  target_link_libraries(${executable} PRIVATE ${ARG_LIBS})
  if(NOT ARG_NAME STREQUAL executable)
    add_executable(${ARG_NAME} ALIAS ${executable})
  endif()
endfunction()

# The executable that the unit test NAME (of zq_unit_test) was added to:
# one of a group, or its own.
function(zq_unit_test_executable_of out name)
  get_target_property(executable ${name} ALIASED_TARGET)
  if(NOT executable)
    set(executable ${name})
  endif()
  set(${out} ${executable} PARENT_SCOPE)
endfunction()

function(zq_add_unit_test_executable executable)
  add_executable(${executable})
  target_link_libraries(${executable} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main)
  # ctest starts the executable once per test: without position-independent
  # code it has almost no relocations to apply at each start.
  set_target_properties(${executable} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  # Tests run in the build's top directory, where Ninja runs the compiler:
  # a test that finds its data files through __FILE__ sees a path relative
  # to it when ccache (with base_dir) compiled it.
  gtest_discover_tests(${executable} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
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
