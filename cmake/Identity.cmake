# The program's identity (product name, version, build number, maker) comes from one file,
# config/identity.json, which the reader's build reads as well. This sets LUMENPAGE_* variables
# for the C++ header, the update history and the Windows version resource.
#
# Included before project(), so that the project's own version is this one too.

set(LUMENPAGE_IDENTITY_FILE ${CMAKE_CURRENT_LIST_DIR}/../config/identity.json)
cmake_path(NORMAL_PATH LUMENPAGE_IDENTITY_FILE)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${LUMENPAGE_IDENTITY_FILE})
file(READ ${LUMENPAGE_IDENTITY_FILE} lumenpage_identity_json)

# Every text lands inside C++, resource-script and HTML literals unescaped, so only plain
# printable ASCII without quotes, backslashes or markup characters is accepted.
foreach(key productName version identifier authors companyName description packageName)
  string(JSON value ERROR_VARIABLE error GET "${lumenpage_identity_json}" ${key})
  if(error)
    message(FATAL_ERROR "${LUMENPAGE_IDENTITY_FILE}: ${error}")
  endif()
  if(NOT value MATCHES "^[ -~]+$" OR value MATCHES "[\"\\\\<>&]")
    message(FATAL_ERROR "${LUMENPAGE_IDENTITY_FILE}: ${key} must be printable ASCII without quotes, backslashes, <, > or &")
  endif()
  string(REGEX REPLACE "([a-z])([A-Z])" "\\1_\\2" name "${key}")
  string(TOUPPER "LUMENPAGE_${name}" name)
  set(${name} "${value}")
endforeach()

string(JSON build_type ERROR_VARIABLE error TYPE "${lumenpage_identity_json}" buildNumber)
string(JSON LUMENPAGE_BUILD_NUMBER ERROR_VARIABLE error GET "${lumenpage_identity_json}" buildNumber)
if(NOT build_type STREQUAL "NUMBER" OR NOT LUMENPAGE_BUILD_NUMBER MATCHES "^(0|[1-9][0-9]*)$"
   OR LUMENPAGE_BUILD_NUMBER GREATER 65535)
  message(FATAL_ERROR "${LUMENPAGE_IDENTITY_FILE}: buildNumber must be a whole number from 0 to 65535")
endif()

# A Windows version resource holds four 16-bit parts; the version text has the first three.
if(NOT LUMENPAGE_VERSION MATCHES "^(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)$")
  message(FATAL_ERROR "${LUMENPAGE_IDENTITY_FILE}: version must have the form MAJOR.MINOR.PATCH")
endif()
set(LUMENPAGE_VERSION_MAJOR ${CMAKE_MATCH_1})
set(LUMENPAGE_VERSION_MINOR ${CMAKE_MATCH_2})
set(LUMENPAGE_VERSION_PATCH ${CMAKE_MATCH_3})
foreach(part MAJOR MINOR PATCH)
  if(LUMENPAGE_VERSION_${part} GREATER 65535)
    message(FATAL_ERROR "${LUMENPAGE_IDENTITY_FILE}: each part of the version must be at most 65535")
  endif()
endforeach()
