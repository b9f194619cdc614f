# Cross-compiles the Windows side with Debian's mingw-w64 (package g++-mingw-w64-x86-64-posix):
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake
# The posix flavour of the compiler is the one whose standard library has std::thread and
# std::mutex, which the blocking pool needs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(LUMENPAGE_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${LUMENPAGE_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LUMENPAGE_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${LUMENPAGE_MINGW_PREFIX}-windres)

# Libraries and headers come only from the cross environment, programs only from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${LUMENPAGE_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The programs carry their C++ and threading runtimes, so they start on a plain Windows (and
# under Wine) without mingw's DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Tests of the cross build run under Wine when it is installed (Debian's wine64).
find_program(LUMENPAGE_WINE_LOADER wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(LUMENPAGE_WINE_LOADER)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${LUMENPAGE_WINE_LOADER})
endif()
