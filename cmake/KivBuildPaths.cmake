# kiv_build_paths: the source and build folders for tests and benchmarks (support/build_paths.h).
configure_file(${PROJECT_SOURCE_DIR}/tests/support/build_paths.cpp.in ${CMAKE_BINARY_DIR}/build_paths.cpp @ONLY)
add_library(kiv_build_paths STATIC ${PROJECT_SOURCE_DIR}/tests/support/build_paths.h
  ${CMAKE_BINARY_DIR}/build_paths.cpp)
target_include_directories(kiv_build_paths PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(kiv_build_paths PUBLIC Qt6::Core)
kiv_warnings(kiv_build_paths)

# kiv_program_path(<target> <macro> <program>): <macro> names <program>'s file relative to the build
# folder, for kiv::test::buildPath(); the same text in every checkout.
function(kiv_program_path target macro program)
  target_compile_definitions(${target} PRIVATE
    ${macro}="$<PATH:RELATIVE_PATH,$<TARGET_FILE:${program}>,${CMAKE_BINARY_DIR}>")
  target_link_libraries(${target} PRIVATE kiv_build_paths)
endfunction()
