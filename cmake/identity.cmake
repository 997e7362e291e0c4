# Reads identity.cmake, refuses what the plugin cannot show faithfully, and
# works out the forms the build needs. Each refusal is one line.
# PLUGIN_IDENTITY_FILE lets the identity test read identities of its own.
if(NOT PLUGIN_IDENTITY_FILE)
  set(PLUGIN_IDENTITY_FILE ${CMAKE_CURRENT_LIST_DIR}/../identity.cmake)
endif()
include(${PLUGIN_IDENTITY_FILE})

function(identity_refuse)
  string(JOIN "" what ${ARGV})
  message(FATAL_ERROR "identity.cmake: ${what}")
endfunction()

if(NOT PLUGIN_MODULE MATCHES "^[A-Za-z0-9_-]+$" OR PLUGIN_MODULE STREQUAL "plughost")
  identity_refuse("PLUGIN_MODULE \"${PLUGIN_MODULE}\" must be letters, digits, _ or - (the file "
                  "name without .dll), and not plughost")
endif()

if(NOT PLUGIN_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)(\\.([0-9]+))?$")
  identity_refuse("PLUGIN_VERSION \"${PLUGIN_VERSION}\" is not MAJOR.MINOR.PATCH[.TWEAK]")
endif()
set(PLUGIN_VERSION_MAJOR ${CMAKE_MATCH_1})
set(PLUGIN_VERSION_MINOR ${CMAKE_MATCH_2})
set(PLUGIN_VERSION_PATCH ${CMAKE_MATCH_3})
set(PLUGIN_VERSION_TWEAK 0)
if(CMAKE_MATCH_5)
  set(PLUGIN_VERSION_TWEAK ${CMAKE_MATCH_5})
endif()
# Info's version item is 00.00.0000; the resource holds four 16-bit numbers.
foreach(part MAJOR:2 MINOR:2 PATCH:4 TWEAK:5)
  string(REPLACE ":" ";" part ${part})
  list(GET part 0 name)
  list(GET part 1 width)
  string(REGEX REPLACE "^0+([0-9])" "\\1" value "${PLUGIN_VERSION_${name}}")
  set(PLUGIN_VERSION_${name} ${value})
  string(LENGTH "${value}" length)
  if(length GREATER width OR (name STREQUAL "TWEAK" AND value GREATER 65535))
    identity_refuse("PLUGIN_VERSION \"${PLUGIN_VERSION}\": ${name} ${value} does not fit Info's "
                    "version item 00.00.0000 (MAJOR and MINOR up to 99, PATCH up to 9999, TWEAK "
                    "up to 65535)")
  endif()
  while(length LESS width AND NOT name STREQUAL "TWEAK")
    set(value "0${value}")
    math(EXPR length "${length} + 1")
  endwhile()
  set(padded_${name} ${value})
endforeach()
set(PLUGIN_VERSION_ITEM "${padded_MAJOR}.${padded_MINOR}.${padded_PATCH}")
set(PLUGIN_VERSION_NUMBERS
    "${PLUGIN_VERSION_MAJOR}.${PLUGIN_VERSION_MINOR}.${PLUGIN_VERSION_PATCH}.${PLUGIN_VERSION_TWEAK}")
set(PLUGIN_RESOURCE_VERSION
    "${PLUGIN_VERSION_MAJOR}, ${PLUGIN_VERSION_MINOR}, ${PLUGIN_VERSION_PATCH}, ${PLUGIN_VERSION_TWEAK}")

foreach(field NAME SECOND_NAME MAKER DESCRIPTION PRODUCT)
  set(value "${PLUGIN_${field}}")
  if(value STREQUAL "")
    identity_refuse("PLUGIN_${field} is empty; an empty item would end Info's list")
  endif()
  # Printable ASCII, without the quote and backslash that C and resource
  # strings treat specially.
  if(NOT value MATCHES "^[] !#-[^-~]+$")
    identity_refuse("PLUGIN_${field} \"${value}\" holds a character other than printable ASCII "
                    "(or a quote or backslash), which Info, in the host's ANSI code page, and the "
                    "version resource cannot both carry exactly")
  endif()
endforeach()

if(NOT PLUGIN_NUMBER_CODE MATCHES "^[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]$")
  identity_refuse("PLUGIN_NUMBER_CODE \"${PLUGIN_NUMBER_CODE}\" is not nine digits")
endif()
set(six "[0-9][0-9][0-9][0-9][0-9][0-9]")
if(NOT PLUGIN_GROUP_CODE MATCHES "^${six}-${six}-${six}-${six}$")
  identity_refuse("PLUGIN_GROUP_CODE \"${PLUGIN_GROUP_CODE}\" is not four groups of six digits "
                  "joined by hyphens (000000-000000-000000-000000)")
endif()

# The packed description's length, for tests and checks that compare it.
set(PLUGIN_DESCRIPTION_BYTES 10)
foreach(item "${PLUGIN_NAME}" "${PLUGIN_SECOND_NAME}" "${PLUGIN_VERSION_ITEM}" "${PLUGIN_MAKER}"
             "${PLUGIN_DESCRIPTION}" "${PLUGIN_NUMBER_CODE}" "${PLUGIN_GROUP_CODE}")
  string(LENGTH "${item}" length)
  math(EXPR PLUGIN_DESCRIPTION_BYTES "${PLUGIN_DESCRIPTION_BYTES} + 10 + ${length}")
endforeach()
