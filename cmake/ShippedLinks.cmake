# The link settings the native link check needs, generated from config/links.json (the file the
# reader build reads too) into a C++ header: the approved link hosts, and every address the
# program ships (the product address and the update history's references).

set(LUMENPAGE_LINKS_FILE ${CMAKE_SOURCE_DIR}/config/links.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${LUMENPAGE_LINKS_FILE})
file(READ ${LUMENPAGE_LINKS_FILE} links_json)

# Values go into raw string literals; one that could end the literal is refused here.
function(lumenpage_link_literal value out)
  if(value STREQUAL "" OR value MATCHES "\\)link\"")
    message(FATAL_ERROR "config/links.json: unusable value \"${value}\"")
  endif()
  set(${out} "R\"link(${value})link\"" PARENT_SCOPE)
endfunction()

set(approved_hosts "")
string(JSON host_count LENGTH "${links_json}" approvedHosts)
math(EXPR last_host "${host_count} - 1")
foreach(i RANGE ${last_host})
  string(JSON host GET "${links_json}" approvedHosts ${i})
  lumenpage_link_literal("${host}" literal)
  string(APPEND approved_hosts "    ${literal},\n")
endforeach()

string(JSON product_url GET "${links_json}" productUrl)
lumenpage_link_literal("${product_url}" literal)
set(shipped_addresses "    ${literal},\n")
set(shipped_count 1)
string(JSON history_count LENGTH "${links_json}" updateHistory)
math(EXPR last_history "${history_count} - 1")
foreach(i RANGE ${last_history})
  string(JSON key MEMBER "${links_json}" updateHistory ${i})
  string(JSON address GET "${links_json}" updateHistory ${key})
  lumenpage_link_literal("${address}" literal)
  string(APPEND shipped_addresses "    ${literal},\n")
  math(EXPR shipped_count "${shipped_count} + 1")
endforeach()

set(LUMENPAGE_LINK_SETTINGS_DIR ${CMAKE_BINARY_DIR}/generated/link-settings)
configure_file(${CMAKE_SOURCE_DIR}/src/lib/display/link_settings.h.in ${LUMENPAGE_LINK_SETTINGS_DIR}/display/link_settings.h @ONLY)
