# Cross-builds the Windows side (cmake/toolchains/mingw-w64-x86_64.cmake) in build/windows as
# part of this build, and adds its tests, which run under Wine, to this tree's CTest run. The
# targets are the same as here: the Windows tree is this project configured for Windows.

option(LUMENPAGE_WINDOWS_BUILD "Also cross-build the Windows side and test it under Wine" ON)
if(NOT LUMENPAGE_WINDOWS_BUILD)
  return()
endif()

set(LUMENPAGE_WINDOWS_TOOLCHAIN ${CMAKE_SOURCE_DIR}/cmake/toolchains/mingw-w64-x86_64.cmake)
find_program(LUMENPAGE_MINGW_CXX x86_64-w64-mingw32-g++-posix)
find_program(LUMENPAGE_WINE_LOADER wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(NOT LUMENPAGE_MINGW_CXX OR NOT LUMENPAGE_WINE_LOADER)
  set(why "the Windows side is not built: mingw-w64 (g++-mingw-w64-x86-64-posix) or Wine (wine64) is missing; scripts/setup installs them")
  if(DEFINED ENV{CI})
    message(FATAL_ERROR "${why}")
  endif()
  message(WARNING "${why}")
  return()
endif()

set(LUMENPAGE_WINDOWS_BINARY_DIR ${CMAKE_BINARY_DIR}/windows)
add_custom_command(
  OUTPUT ${LUMENPAGE_WINDOWS_BINARY_DIR}/CMakeCache.txt
  COMMAND ${CMAKE_COMMAND} -S ${CMAKE_SOURCE_DIR} -B ${LUMENPAGE_WINDOWS_BINARY_DIR} -G ${CMAKE_GENERATOR}
          -DCMAKE_TOOLCHAIN_FILE=${LUMENPAGE_WINDOWS_TOOLCHAIN} -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
  DEPENDS ${LUMENPAGE_WINDOWS_TOOLCHAIN}
  COMMENT "Configuring the Windows cross build"
  VERBATIM)
# Always run: the inner build knows what is out of date (and reconfigures itself when a CMake
# file changes).
add_custom_target(windows ALL
  COMMAND ${CMAKE_COMMAND} --build ${LUMENPAGE_WINDOWS_BINARY_DIR}
  DEPENDS ${LUMENPAGE_WINDOWS_BINARY_DIR}/CMakeCache.txt
  COMMENT "Building the Windows side"
  VERBATIM)

# CTest reads the Windows tree's tests from here; before that tree is built, one failing entry
# says so rather than the tests silently missing.
set(windows_tests ${LUMENPAGE_WINDOWS_BINARY_DIR}/tests/CTestTestfile.cmake)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/windows-tests.cmake CONTENT [[
if(EXISTS "@windows_tests@")
  include("@windows_tests@")
else()
  add_test(windows/not-built "@CMAKE_COMMAND@" -E echo "build the target windows first: cmake --build @CMAKE_BINARY_DIR@")
  set_tests_properties(windows/not-built PROPERTIES WILL_FAIL TRUE LABELS "native;windows")
endif()
]] @ONLY)
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_BINARY_DIR}/windows-tests.cmake)
