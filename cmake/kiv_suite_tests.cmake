# Writes CTEST_FILE: one test for each GoogleTest suite of TEST_EXECUTABLE, which runs the suite's tests in
# one process; the LONG suites' tests each one of their own, started first. Run after each link (see
# kiv_suite_tests in KivTarget.cmake).
cmake_policy(VERSION 3.25)
execute_process(COMMAND ${TEST_EXECUTABLE} --gtest_list_tests
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 120)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${result}):\n${errors}")
endif()

set(script "")
# add(<name> <gtest filter> <cost>): named with the program's label too, since two programs may have
# suites of one name.
macro(add name filter cost)
  string(APPEND script
    "add_test([=[${LABEL}/${name}]=] [=[${TEST_EXECUTABLE}]=] [=[--gtest_filter=${filter}]=])\n"
    "set_tests_properties([=[${LABEL}/${name}]=] PROPERTIES LABELS [=[${LABEL}]=] TIMEOUT ${TIMEOUT}")
  if(${cost})
    # On a fresh build ctest knows no test's time; a long one left to the end runs alone.
    string(APPEND script " COST 1000")
  endif()
  if(ENVIRONMENT)
    string(APPEND script " ENVIRONMENT [=[${ENVIRONMENT}]=]")
  endif()
  string(APPEND script ")\n")
endmacro()

string(REPLACE "\n" ";" lines "${listing}")
set(suite "")
foreach(line IN LISTS lines)
  # "Suite." or "Prefix/Suite/0.  # TypeParam = …", then the suite's tests indented.
  if(line MATCHES "^([A-Za-z_][^ .]*)\\.( |$)")
    set(suite ${CMAKE_MATCH_1})
    set(long FALSE)
    if(suite IN_LIST LONG)
      set(long TRUE)
    else()
      add("${suite}.*" "${suite}.*" FALSE)
    endif()
  elseif(long AND line MATCHES "^  ([^ ]+)")
    add("${suite}.${CMAKE_MATCH_1}" "${suite}.${CMAKE_MATCH_1}" TRUE)
  endif()
endforeach()
file(WRITE ${CTEST_FILE} "${script}")
