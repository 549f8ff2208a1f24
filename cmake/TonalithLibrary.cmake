# tonalith_library(name SOURCES ... [LINK ...]): a static library of the
# sources named, seeing the source tree's root for its includes.
function(tonalith_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  if(ARG_LINK)
    target_link_libraries(${name} PUBLIC ${ARG_LINK})
  endif()
endfunction()

# tonalith_test(name DIR dir LINK ... [LABELS ...] [LINUX_ONLY file ...] [BOTH file ...]):
# one GoogleTest program per test directory, built from every .cpp file in it.
# The files named LINUX_ONLY (relative to dir) need Linux itself (X11, the
# command-line host, FFTW, subprocesses...): they make a second program,
# name_linux, whose tests carry the label linux-only instead of the folder's,
# and which the Windows build leaves out. `ctest -LE linux-only` runs what both
# platforms run. (One label per test: test discovery cuts a list at its ';'.)
# Files named BOTH (support for every program of the folder, such as the
# sanitizer's suppressions) go into both programs. RESOURCE_LOCK names a
# resource the program's tests take one at a time (ctest's property), such as
# the one desktop that real windows, the pointer and the focus belong to.
function(tonalith_test name)
  cmake_parse_arguments(ARG "" "DIR;RESOURCE_LOCK" "LINK;LABELS;LINUX_ONLY;BOTH" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp)
  set(linux_sources)
  foreach(file ${ARG_LINUX_ONLY})
    list(REMOVE_ITEM sources ${ARG_DIR}/${file})
    list(APPEND linux_sources ${ARG_DIR}/${file})
  endforeach()
  if(linux_sources)
    foreach(file ${ARG_BOTH})
      list(APPEND linux_sources ${ARG_DIR}/${file})
    endforeach()
  endif()
  set(labels ${ARG_LABELS})
  if(NOT labels)
    set(labels unit)
  endif()
  tonalith_test_program(${name} "${sources}" "${ARG_LINK}" "${labels}" "${ARG_RESOURCE_LOCK}")
  if(linux_sources AND NOT WIN32)
    tonalith_test_program(${name}_linux "${linux_sources}" "${ARG_LINK}" linux-only)
  endif()
endfunction()

function(tonalith_test_program name sources link labels)
  if(NOT sources)
    return()
  endif()
  set(lock)
  if(ARGV4)
    set(lock RESOURCE_LOCK ${ARGV4})
  endif()
  add_executable(${name} ${sources})
  if(NOT WIN32)
    target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/leakCheckSuppressions.cpp)
  endif()
  target_link_libraries(${name} PRIVATE ${link} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE TONALITH_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  foreach(target Tonalith tonalith-host)
    if(TARGET ${target})
      add_dependencies(${name} ${target})
    endif()
  endforeach()
  if(TARGET Tonalith)
    target_compile_definitions(${name} PRIVATE TONALITH_PLUGIN_PATH="$<TARGET_FILE:Tonalith>")
  endif()
  if(TARGET tonalith-host)
    target_compile_definitions(${name} PRIVATE TONALITH_HOST_PATH="$<TARGET_FILE:tonalith-host>")
  endif()
  # Tests never touch the user's own configuration (the stored Init preset).
  # Under wine the runner gives each program its own folder and registry key.
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/test-config)
  if(WIN32)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES LABELS "${labels}" TIMEOUT 600 ${lock})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS "${labels}" TIMEOUT 600
      ENVIRONMENT "XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/test-config/${name}")
  endif()
endfunction()
