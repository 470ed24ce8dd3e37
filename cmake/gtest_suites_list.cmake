# Run at build time by gallery_gtest_suites: lists the cases of a test
# program and writes one add_test per suite into CTEST_FILE.
execute_process(COMMAND ${TEST_EXECUTABLE} --gtest_list_tests
  OUTPUT_VARIABLE listing RESULT_VARIABLE result TIMEOUT 120)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Listing the cases of ${TEST_EXECUTABLE} failed (${result}):\n${listing}")
endif()

string(REPLACE "\n" ";" lines "${listing}")
set(content "")
foreach(line IN LISTS lines)
  # A suite line starts in the first column and ends with a dot (typed and
  # parameterised suites carry a comment after it).
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite ${CMAKE_MATCH_1})
    string(APPEND content
      "add_test([=[${suite}]=] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n")
    if(TEST_ENVIRONMENT)
      string(APPEND content "set_tests_properties([=[${suite}]=] PROPERTIES ENVIRONMENT [==[${TEST_ENVIRONMENT}]==])\n")
    endif()
  endif()
endforeach()
file(WRITE ${CTEST_FILE} "${content}")
