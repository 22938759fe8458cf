# Faster builds where the tools are there; the program builds the same without them.

# A compiler cache shared by every checkout on the machine: paths inside the source tree are hashed
# relative to it, so a fresh clone in another folder (CI's) reuses what a developer's build compiled.
find_program(KIV_CCACHE ccache)
if(KIV_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(launcher env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1
      CCACHE_SLOPPINESS=pch_defines,include_file_mtime,include_file_ctime,time_macros ${KIV_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${launcher} CACHE STRING "" FORCE)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher} CACHE STRING "" FORCE)
endif()
# Debug information names files relative to the source tree, the same from every checkout.
add_compile_options(-fdebug-prefix-map=${PROJECT_SOURCE_DIR}=.)

# mold links the many test and benchmark programs several times faster than ld.bfd.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=mold KIV_HAVE_MOLD)
if(KIV_HAVE_MOLD)
  add_link_options(-fuse-ld=mold)
endif()

# Headers that most files of a big target include, parsed once for the target instead of once a file:
# most of such a file's compile time goes into them. Off until the whole tree is checked with it.
option(KIV_PRECOMPILED_HEADERS "Precompile the headers each big target's files share" OFF)

# kiv_precompile(<target> <header>...)
function(kiv_precompile target)
  if(KIV_PRECOMPILED_HEADERS)
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
endfunction()

# qmlcachegen declares each compiled binding's registers in an order that follows heap addresses, so the
# same QML gives different C++ in every checkout (and from run to run), and the compiler cache never
# hits those files, the costliest of the views. A wrapper sorts the declarations: the same file and the
# same program every time.
if(TARGET Qt6::qmlcachegen)
  get_target_property(configs Qt6::qmlcachegen IMPORTED_CONFIGURATIONS)
  set(KIV_REAL_QMLCACHEGEN)
  foreach(config IN LISTS configs)
    get_target_property(location Qt6::qmlcachegen IMPORTED_LOCATION_${config})
    if(location AND NOT KIV_REAL_QMLCACHEGEN AND NOT location MATCHES "stable-qmlcachegen")
      set(KIV_REAL_QMLCACHEGEN ${location})
    endif()
  endforeach()
  if(KIV_REAL_QMLCACHEGEN)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/stable-qmlcachegen.sh.in ${CMAKE_BINARY_DIR}/stable-qmlcachegen
      @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
      WORLD_EXECUTE)
    foreach(config IN LISTS configs)
      set_property(TARGET Qt6::qmlcachegen PROPERTY IMPORTED_LOCATION_${config}
        ${CMAKE_BINARY_DIR}/stable-qmlcachegen)
    endforeach()
  endif()
endif()
