# Cross-building the Windows x86-64 module with Debian's mingw-w64.
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# The posix thread model: the win32 one has no std::mutex or std::thread.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TONALITH_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TONALITH_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TONALITH_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TONALITH_MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${TONALITH_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Test programs run under wine through a runner the top-level CMakeLists.txt
# writes into the build tree (see cmake/wine-run.sh.in).
set(TONALITH_WINE_TESTS ON)
