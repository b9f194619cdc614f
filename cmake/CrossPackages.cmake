# Libraries of the Windows cross build. Debian packages header-only and source-only libraries for
# the build machine only; the cross build uses those same files without the host's /usr/include
# (whose C library headers would shadow mingw's).

# nlohmann-json: its headers alone, through a folder that holds nothing else.
set(lumenpage_cross_include ${CMAKE_BINARY_DIR}/cross-include)
file(MAKE_DIRECTORY ${lumenpage_cross_include})
if(NOT EXISTS /usr/include/nlohmann/json.hpp)
  message(FATAL_ERROR "nlohmann-json3-dev is not installed (scripts/setup installs it)")
endif()
file(CREATE_LINK /usr/include/nlohmann ${lumenpage_cross_include}/nlohmann SYMBOLIC)
add_library(nlohmann_json INTERFACE)
target_include_directories(nlohmann_json SYSTEM INTERFACE ${lumenpage_cross_include})
add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)

# GoogleTest: built from the sources Debian ships in the googletest package.
set(LUMENPAGE_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for the cross build")
if(NOT EXISTS ${LUMENPAGE_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "${LUMENPAGE_GOOGLETEST_SOURCE} holds no GoogleTest sources (scripts/setup installs googletest)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${LUMENPAGE_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
# The names find_package(GTest) gives (recent GoogleTest sources define them already).
foreach(library gtest gtest_main gmock gmock_main)
  if(NOT TARGET GTest::${library})
    add_library(GTest::${library} ALIAS ${library})
  endif()
endforeach()
