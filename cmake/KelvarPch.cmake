# Precompiled headers. Almost every source file parses the C++ library, Qt's
# core, GUI and widget headers and the platform headers (some 150,000 lines
# each time). Two small host targets precompile them once: one for the
# libraries and programs, one for the test programs (gtest on top). Every
# other target reuses a host's header (REUSE_FROM). GCC takes a header only
# when every macro the host had on its command line is defined the same way
# (the hosts have just Qt's), other flags match and any further define is one
# the headers do not name; -Winvalid-pch (added by CMake) says when it refuses
# one, and the file is then compiled from the headers as before.
#
# On by default; -DKELVAR_PCH=OFF compiles every file from the headers. A
# target that must see other headers first goes without (KELVAR_NO_PCH).
#
# Clang (the fuzz build) refuses a header built with other defines, so each
# target would need its own: the fuzz build goes without.
option(KELVAR_PCH "Precompile the common headers (GCC)" ON)

# The headers are listed in KelvarPch.h (and KelvarPchTest.h), real files, so
# that a change to the list rebuilds the precompiled headers.

# Targets without Qt's widgets (their defines differ from the hosts').
set(KELVAR_PCH_SKIP kelvar_pch_lib kelvar_pch_test geodex-tables contour-bench make-images make-world-image)

if(KELVAR_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  if(CCACHE_PROGRAM)
    # ccache caches the files compiled with a precompiled header only when it
    # may overlook the defines and time macros in it and the headers' times.
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env
        CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime ${CCACHE_PROGRAM})
  endif()
  set(pch_dir ${CMAKE_BINARY_DIR}/kelvar_pch)
  file(CONFIGURE OUTPUT ${pch_dir}/host.cpp CONTENT "// The host of a precompiled header.\n")
  add_library(kelvar_pch_lib OBJECT ${pch_dir}/host.cpp)
  target_link_libraries(kelvar_pch_lib PRIVATE Qt6::Widgets)
  target_precompile_headers(kelvar_pch_lib PRIVATE ${PROJECT_SOURCE_DIR}/cmake/KelvarPch.h)
  if(KELVAR_BUILD_TESTS)
    add_library(kelvar_pch_test OBJECT ${pch_dir}/host.cpp)
    target_link_libraries(kelvar_pch_test PRIVATE Qt6::Widgets GTest::gtest)
    target_precompile_headers(kelvar_pch_test PRIVATE ${PROJECT_SOURCE_DIR}/cmake/KelvarPchTest.h)
  endif()
endif()

function(kelvar_pch_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    kelvar_pch_collect_targets(${sub} sub_targets)
    list(APPEND targets ${sub_targets})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Called once every target is made (deferred to the end of the top folder).
function(kelvar_pch_apply)
  if(NOT TARGET kelvar_pch_lib)
    return()
  endif()
  kelvar_pch_collect_targets(${PROJECT_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    if(target IN_LIST KELVAR_PCH_SKIP)
      continue()
    endif()
    get_target_property(no_pch ${target} KELVAR_NO_PCH)
    if(no_pch)
      continue()
    endif()
    get_target_property(libs ${target} LINK_LIBRARIES)
    if(TARGET kelvar_pch_test AND ("kelvar_testmain" IN_LIST libs OR "GTest::gtest" IN_LIST libs))
      set_property(TARGET ${target} PROPERTY PRECOMPILE_HEADERS_REUSE_FROM kelvar_pch_test)
    else()
      set_property(TARGET ${target} PROPERTY PRECOMPILE_HEADERS_REUSE_FROM kelvar_pch_lib)
    endif()
  endforeach()
endfunction()
