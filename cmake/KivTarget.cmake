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

# kiv_test_suite(<subsystem> LIBS ... [PRECOMPILE <header>...]): one GoogleTest program per folder of
# tests/, its tests labelled with the subsystem (ctest -L).
function(kiv_test_suite subsystem)
  cmake_parse_arguments(ARG "" "" "LIBS;PRECOMPILE" ${ARGN})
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
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS ${subsystem})
endfunction()
