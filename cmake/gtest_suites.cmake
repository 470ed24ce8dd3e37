# One ctest test per GoogleTest suite instead of one per test case.
#
# Every test process pays for its own start (and, in the sanitizer build,
# for its shadow memory and leak check at exit); running a suite's cases in
# one process pays that once. After each build of the test program its
# cases are listed and a ctest file adds one test per suite, run with
# --gtest_filter=<Suite>.*, so that a failure still names its suite and the
# output names the case.
function(gallery_gtest_suites target)
  cmake_parse_arguments(SUITES "" "" "ENVIRONMENT" ${ARGN})
  set(ctest_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND}
      -D TEST_EXECUTABLE=$<TARGET_FILE:${target}>
      -D CTEST_FILE=${ctest_file}
      "-D TEST_ENVIRONMENT=${SUITES_ENVIRONMENT}"
      -P ${CMAKE_SOURCE_DIR}/cmake/gtest_suites_list.cmake
    BYPRODUCTS ${ctest_file}
    VERBATIM)
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${ctest_file})
endfunction()
