# Builds the content table: the reader bundle, the documents filled from configuration, and the
# generated C++ source that carries every served file.

set(LUMENPAGE_GENERATED_CONTENT ${CMAKE_BINARY_DIR}/generated-content)
file(MAKE_DIRECTORY ${LUMENPAGE_GENERATED_CONTENT} ${CMAKE_BINARY_DIR}/generated)

add_library(lumenpage_inline_scripts STATIC ${CMAKE_SOURCE_DIR}/tools/embed-content/inline_scripts.cpp)
target_include_directories(lumenpage_inline_scripts PUBLIC ${CMAKE_SOURCE_DIR}/tools/embed-content)
add_executable(embed-content ${CMAKE_SOURCE_DIR}/tools/embed-content/main.cpp)
target_link_libraries(embed-content PRIVATE lumenpage_inline_scripts PkgConfig::BROTLI OpenSSL::Crypto)

# Link addresses are configuration: one file read by the reader build and by this step.
set(LUMENPAGE_LINKS_FILE ${CMAKE_SOURCE_DIR}/config/links.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${LUMENPAGE_LINKS_FILE})
file(READ ${LUMENPAGE_LINKS_FILE} LUMENPAGE_LINKS)
foreach(key appProjects comparisons source releases testing commits)
  string(JSON value GET "${LUMENPAGE_LINKS}" updateHistory ${key})
  string(REGEX REPLACE "([a-z])([A-Z])" "\\1_\\2" name "${key}")
  string(TOUPPER "LINK_${name}" name)
  set(${name} "${value}")
endforeach()
# The history's heading names the current version and build from the identity (cmake/Identity.cmake).
configure_file(${CMAKE_SOURCE_DIR}/content/update-history.html.in ${LUMENPAGE_GENERATED_CONTENT}/update-history.html @ONLY)

# The reader's script and style sheet.
file(GLOB_RECURSE LUMENPAGE_READER_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/reader/*)
set(LUMENPAGE_READER_OUTPUTS
  ${LUMENPAGE_GENERATED_CONTENT}/assets/index-BcheUbEo.js
  ${LUMENPAGE_GENERATED_CONTENT}/assets/index-CmxJIJBV.css)
add_custom_command(
  OUTPUT ${LUMENPAGE_READER_OUTPUTS}
  COMMAND ${NODE_EXECUTABLE} ${CMAKE_SOURCE_DIR}/reader/build.mjs --outdir ${LUMENPAGE_GENERATED_CONTENT}
  DEPENDS ${LUMENPAGE_READER_SOURCES} ${LUMENPAGE_LINKS_FILE} ${LUMENPAGE_IDENTITY_FILE} ${CMAKE_SOURCE_DIR}/package-lock.json
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  COMMENT "Bundling the reader"
  VERBATIM)

# Further generated items (the lab page, for one) register their outputs here before the
# table is built.
set(LUMENPAGE_GENERATED_ITEMS ${LUMENPAGE_READER_OUTPUTS} ${LUMENPAGE_GENERATED_CONTENT}/update-history.html)
if(EXISTS ${CMAKE_SOURCE_DIR}/research/Content.cmake)
  include(${CMAKE_SOURCE_DIR}/research/Content.cmake)
endif()

# Everything the manifest names is a dependency of the table.
set(LUMENPAGE_MANIFEST ${CMAKE_SOURCE_DIR}/content/manifest.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${LUMENPAGE_MANIFEST})
file(STRINGS ${LUMENPAGE_MANIFEST} manifest_lines REGEX "^/")
set(LUMENPAGE_CONTENT_SOURCES)
foreach(line IN LISTS manifest_lines)
  string(REGEX REPLACE "^[^ \t]+[ \t]+([^ \t]+).*$" "\\1" source "${line}")
  if(source MATCHES "^@(.*)$")
    list(APPEND LUMENPAGE_CONTENT_SOURCES ${LUMENPAGE_GENERATED_CONTENT}/${CMAKE_MATCH_1})
  else()
    list(APPEND LUMENPAGE_CONTENT_SOURCES ${CMAKE_SOURCE_DIR}/${source})
  endif()
endforeach()
list(REMOVE_DUPLICATES LUMENPAGE_CONTENT_SOURCES)

set(LUMENPAGE_CONTENT_TABLE ${CMAKE_BINARY_DIR}/generated/content_table.cpp)
add_custom_command(
  OUTPUT ${LUMENPAGE_CONTENT_TABLE}
  COMMAND embed-content --manifest ${LUMENPAGE_MANIFEST} --source-dir ${CMAKE_SOURCE_DIR}
          --generated-dir ${LUMENPAGE_GENERATED_CONTENT} --output ${LUMENPAGE_CONTENT_TABLE}
  DEPENDS embed-content ${LUMENPAGE_MANIFEST} ${LUMENPAGE_CONTENT_SOURCES} ${LUMENPAGE_GENERATED_ITEMS}
  COMMENT "Embedding the content table"
  VERBATIM)

set(LUMENPAGE_WINDOW_ICON ${CMAKE_BINARY_DIR}/generated/window_icon.cpp)
add_custom_command(
  OUTPUT ${LUMENPAGE_WINDOW_ICON}
  COMMAND embed-content --raw lumenpage_window_icon_png ${CMAKE_SOURCE_DIR}/icons/128x128.png ${LUMENPAGE_WINDOW_ICON}
  DEPENDS embed-content ${CMAKE_SOURCE_DIR}/icons/128x128.png
  VERBATIM)
