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

# tonalith_test(name DIR dir LINK ... [LABELS ...]): one GoogleTest program per
# test directory, built from every .cpp file in it.
function(tonalith_test name)
  cmake_parse_arguments(ARG "" "DIR" "LINK;LABELS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources} ${CMAKE_SOURCE_DIR}/tests/support/leakCheckSuppressions.cpp)
  target_link_libraries(${name} PRIVATE ${ARG_LINK} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    TONALITH_PLUGIN_PATH="$<TARGET_FILE:Tonalith>"
    TONALITH_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    TONALITH_HOST_PATH="$<TARGET_FILE:tonalith-host>")
  add_dependencies(${name} Tonalith tonalith-host)
  set(labels ${ARG_LABELS})
  if(NOT labels)
    set(labels unit)
  endif()
  # Tests never touch the user's own configuration (the stored Init preset).
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/test-config)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${labels}" TIMEOUT 600
    ENVIRONMENT "XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/test-config/${name}")
endfunction()
