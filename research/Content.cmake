# The lab page: the template with its four markers filled from the style sheet and the three
# scripts, served as /research/index.html and /research/Lumenpage.html (content/manifest.txt).

set(LUMENPAGE_LAB_SOURCES
  ${CMAKE_SOURCE_DIR}/research/build
  ${CMAKE_SOURCE_DIR}/research/src/index.html
  ${CMAKE_SOURCE_DIR}/research/src/style.css
  ${CMAKE_SOURCE_DIR}/research/src/optics.js
  ${CMAKE_SOURCE_DIR}/research/src/solver.js
  ${CMAKE_SOURCE_DIR}/research/src/app.js)
set(LUMENPAGE_LAB_PAGE ${LUMENPAGE_GENERATED_CONTENT}/research/index.html)
add_custom_command(
  OUTPUT ${LUMENPAGE_LAB_PAGE}
  COMMAND ${NODE_EXECUTABLE} ${CMAKE_SOURCE_DIR}/research/build ${LUMENPAGE_LAB_PAGE}
  DEPENDS ${LUMENPAGE_LAB_SOURCES}
  COMMENT "Joining the lab page"
  VERBATIM)
list(APPEND LUMENPAGE_GENERATED_ITEMS ${LUMENPAGE_LAB_PAGE})
