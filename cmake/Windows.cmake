# What the Windows build finds instead of the Linux libraries (included by the
# top-level CMakeLists.txt when cross-building with cmake/mingw-w64-x86_64.cmake).

# Every program and the module link the C++ and threads runtimes in, so that
# they import system DLLs only.
add_link_options(-static)
# The DLL's version resource (cmake/Tonalith.rc.in), compiled with windres.
enable_language(RC)
find_package(Threads REQUIRED)
# M_PI and friends from <cmath>; Unicode Win32 names by default.
add_compile_definitions(_USE_MATH_DEFINES UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)

# KISS FFT (BSD-3-Clause) in double precision, from Debian's source package,
# fetched into the build tree on the first configure (the set-up adds the
# deb-src entries it needs).
set(TONALITH_KISSFFT_DIR "" CACHE PATH "an unpacked KISS FFT source tree; empty: apt-get source into the build tree")
if(NOT TONALITH_KISSFFT_DIR)
  set(kiss_root ${CMAKE_BINARY_DIR}/_deps/kissfft)
  file(GLOB kiss_found LIST_DIRECTORIES true ${kiss_root}/kissfft-*/kiss_fftr.c)
  if(NOT kiss_found)
    file(MAKE_DIRECTORY ${kiss_root})
    message(STATUS "Fetching the KISS FFT source package into ${kiss_root}")
    execute_process(COMMAND apt-get source -qq kissfft WORKING_DIRECTORY ${kiss_root}
      RESULT_VARIABLE kiss_result OUTPUT_QUIET ERROR_VARIABLE kiss_error)
    file(GLOB kiss_found LIST_DIRECTORIES true ${kiss_root}/kissfft-*/kiss_fftr.c)
    if(NOT kiss_found)
      message(FATAL_ERROR "apt-get source kissfft failed (${kiss_result}): ${kiss_error}\n"
        "Run scripts/setup.sh (it adds the deb-src entries) or set TONALITH_KISSFFT_DIR.")
    endif()
  endif()
  list(GET kiss_found 0 kiss_file)
  get_filename_component(kiss_dir ${kiss_file} DIRECTORY)
  set(TONALITH_KISSFFT_DIR ${kiss_dir} CACHE PATH "an unpacked KISS FFT source tree; empty: apt-get source into the build tree" FORCE)
endif()
add_library(tonalith_kissfft STATIC ${TONALITH_KISSFFT_DIR}/kiss_fft.c ${TONALITH_KISSFFT_DIR}/kiss_fftr.c)
# Doubles like FFTW's; scratch for odd radices on the stack, never the heap
# (the analysers transform on the audio thread).
target_compile_definitions(tonalith_kissfft PUBLIC kiss_fft_scalar=double PRIVATE KISS_FFT_USE_ALLOCA)
target_include_directories(tonalith_kissfft SYSTEM PUBLIC ${TONALITH_KISSFFT_DIR})
# mingw declares alloca in <malloc.h>.
file(WRITE ${CMAKE_BINARY_DIR}/_deps/kissfft-compat/alloca.h "#include <malloc.h>\n")
target_include_directories(tonalith_kissfft SYSTEM PRIVATE ${CMAKE_BINARY_DIR}/_deps/kissfft-compat)
target_compile_options(tonalith_kissfft PRIVATE -w)

if(TONALITH_TESTS)
  enable_testing()
  # GoogleTest cross-built from Debian's sources.
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/_deps/googletest EXCLUDE_FROM_ALL)
  include(GoogleTest)
  # The test programs run under wine through a runner of this build tree: it
  # makes the prefix when missing, routes each program's output through a
  # file and gives each program a configuration folder and registry key of
  # its own (test discovery drops a second ENVIRONMENT entry).
  find_program(TONALITH_WINE NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
  find_program(TONALITH_WINE NAMES wine64 wine)
  find_program(TONALITH_WINESERVER NAMES wineserver64 wineserver PATHS /usr/lib/wine NO_DEFAULT_PATH)
  find_program(TONALITH_WINESERVER NAMES wineserver)
  if(NOT TONALITH_WINE)
    message(FATAL_ERROR "wine is needed to run the Windows tests (scripts/setup.sh installs it)")
  endif()
  configure_file(${CMAKE_SOURCE_DIR}/cmake/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run.sh
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE @ONLY)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run.sh)
endif()
