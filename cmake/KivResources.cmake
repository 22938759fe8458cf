# kiv_place_resources(<name> WHAT <what> FROM <folder> FILES <file>... [INTO <folder>] [FOR <target>...]):
# copies the files into the build's resources (KIV_RESOURCES_BUILD_DIR, or its folder INTO), where the
# program finds them, as target <name>, which the FOR targets wait for. A file missing from FROM leaves
# the target out with a warning: downloaded resources come with scripts/setup, and a build without them
# still builds everything else.
function(kiv_place_resources name)
  cmake_parse_arguments(ARG "" "WHAT;FROM;INTO" "FILES;FOR" ${ARGN})
  set(destination ${KIV_RESOURCES_BUILD_DIR})
  if(ARG_INTO)
    set(destination ${destination}/${ARG_INTO})
  endif()
  set(inputs)
  set(outputs)
  foreach(file ${ARG_FILES})
    if(NOT EXISTS ${ARG_FROM}/${file})
      message(WARNING "${ARG_FROM}/${file} is missing, so ${ARG_WHAT} is not placed among the resources; "
                      "run scripts/setup")
      return()
    endif()
    list(APPEND inputs ${ARG_FROM}/${file})
    list(APPEND outputs ${destination}/${file})
  endforeach()
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${destination}
    COMMAND ${CMAKE_COMMAND} -E copy ${inputs} ${destination}/
    DEPENDS ${inputs}
    COMMENT "Placing ${ARG_WHAT} among the resources")
  add_custom_target(${name} ALL DEPENDS ${outputs})
  foreach(target ${ARG_FOR})
    add_dependencies(${target} ${name})
  endforeach()
endfunction()
