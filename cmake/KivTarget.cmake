# kiv_library(NAME <target> [RECURSE]): a static library of every .cpp in the calling folder.
function(kiv_library name)
  cmake_parse_arguments(ARG "RECURSE" "" "" ${ARGN})
  if(ARG_RECURSE)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  endif()
  add_library(${name} STATIC ${sources})
  kiv_warnings(${name})
  set_target_properties(${name} PROPERTIES AUTOMOC ON POSITION_INDEPENDENT_CODE ON)
endfunction()

function(kiv_warnings target)
  # GCC 12 reports false "maybe uninitialized" warnings inside std::variant and Qt containers.
  target_compile_options(${target} PRIVATE -Wall -Wextra $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>)
  # Errors only where we choose the compiler (the test build, CI): a user's newer or older compiler
  # may warn where ours does not, and that must not stop the program from building.
  if(KIV_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  target_compile_definitions(${target} PRIVATE QT_NO_KEYWORDS)
endfunction()

# kiv_test_suite(<subsystem> LIBS ... [PRECOMPILE <header>...] [LONG <suite>...]): one GoogleTest program
# per folder of tests/, its tests labelled with the subsystem (ctest -L). LONG suites start first.
function(kiv_test_suite subsystem)
  cmake_parse_arguments(ARG "" "" "LIBS;PRECOMPILE;LONG" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  set(name kiv_tests_${subsystem})
  add_executable(${name} ${sources})
  kiv_warnings(${name})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} kiv_test_support GTest::gtest GTest::gmock)
  # GoogleTest's headers outweigh most test files; a suite of a few files gains less than the
  # precompiling costs.
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  list(LENGTH sources count)
  if(KIV_PRECOMPILED_HEADERS AND count GREATER_EQUAL 6)
    # The printers come first, as the forced include they replace here (tests/CMakeLists.txt).
    set_target_properties(${name} PROPERTIES KIV_PRINTERS_PRECOMPILED ON)
    kiv_precompile(${name} ${PROJECT_SOURCE_DIR}/tests/support/qt_printers.h <gtest/gtest.h> <gmock/gmock.h>
      ${ARG_PRECOMPILE})
  endif()
  if(subsystem MATCHES "^(capture|recorder|player|e2e)$")
    # These play and record in real time: a test of its own each, and one more try on PipeWire.
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS ${subsystem})
  else()
    kiv_suite_tests(${name} LABEL ${subsystem} LONG ${ARG_LONG})
  endif()
endfunction()

# kiv_suite_tests(<target> LABEL <label> [ENVIRONMENT <var=value>] [LONG <suite>...]): a test for each
# GoogleTest suite of <target>, its tests run in one process; LONG suites start first. A test program's
# start (the sanitizers' memory, Qt, the fonts) costs more than most tests; paid once a suite, the whole
# run takes far less CPU.
function(kiv_suite_tests target)
  cmake_parse_arguments(ARG "" "LABEL;ENVIRONMENT" "LONG" ${ARGN})
  set(ctest_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  if(NOT EXISTS ${ctest_file})
    file(WRITE ${ctest_file} "add_test([=[${target}_NOT_BUILT]=] [=[${target}_NOT_BUILT]=])\n")
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D TEST_EXECUTABLE=$<TARGET_FILE:${target}> -D CTEST_FILE=${ctest_file}
      -D LABEL=${ARG_LABEL} -D TIMEOUT=1200 "-D" "ENVIRONMENT=${ARG_ENVIRONMENT}" "-D" "LONG=${ARG_LONG}"
      -P ${PROJECT_SOURCE_DIR}/cmake/kiv_suite_tests.cmake
    BYPRODUCTS ${ctest_file} VERBATIM)
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${ctest_file})
endfunction()
