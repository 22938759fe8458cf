# Writes CTEST_FILE: one test for each GoogleTest suite of TEST_EXECUTABLE, which runs the suite's tests in
# one process. Run after each link (see kiv_suite_tests in KivTarget.cmake).
cmake_policy(VERSION 3.25)
execute_process(COMMAND ${TEST_EXECUTABLE} --gtest_list_tests
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 120)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${result}):\n${errors}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(script "")
foreach(line IN LISTS lines)
  # "Suite." or "Prefix/Suite/0.  # TypeParam = …"; the tests' own lines are indented.
  if(line MATCHES "^([A-Za-z_][^ .]*)\\.( |$)")
    set(suite ${CMAKE_MATCH_1})
    # Named with the program's label too: two programs may have suites of one name.
    set(name "${LABEL}/${suite}.*")
    string(APPEND script
      "add_test([=[${name}]=] [=[${TEST_EXECUTABLE}]=] [=[--gtest_filter=${suite}.*]=])\n"
      "set_tests_properties([=[${name}]=] PROPERTIES LABELS [=[${LABEL}]=] TIMEOUT ${TIMEOUT}")
    if(suite IN_LIST LONG)
      # On a fresh build ctest knows no test's time; a long one left to the end runs alone.
      string(APPEND script " COST 1000")
    endif()
    if(ENVIRONMENT)
      string(APPEND script " ENVIRONMENT [=[${ENVIRONMENT}]=]")
    endif()
    string(APPEND script ")\n")
  endif()
endforeach()
file(WRITE ${CTEST_FILE} "${script}")
