# SPDX-License-Identifier: Apache-2.0
# velmora_add_gtest(NAME SOURCES... LIBS...)
# One GoogleTest executable per library. Natively each test case becomes a CTest test;
# in the Windows cross build the whole executable is one CTest test run under Wine
# (one Wine start per executable instead of one per test case).
include(GoogleTest)

# Helpers every test program may use (tests/support: temporary directories, files,
# environment guards, the CLI runner), included as "support/NAME.h".
add_library(velmora_test_support INTERFACE)
target_include_directories(velmora_test_support INTERFACE ${PROJECT_SOURCE_DIR}/tests)

function(velmora_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} velmora_test_support GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE VELMORA_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/scripts/wine-run.sh $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES LABELS wine)
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30)
  endif()
endfunction()
