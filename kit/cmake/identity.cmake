# The rules of a plugin's identity, in one place: reads the identity file
# (PLUGIN_IDENTITY_FILE), refuses what the plugin cannot show faithfully, and
# works out the forms the build needs. Each refusal is one line.
#
# The generator checks a new plugin's values before it writes any file, by
# running this in script mode with the values given as -DPLUGIN_NAME=... and
# no identity file, so it refuses at once what configuring would refuse.
cmake_policy(VERSION 3.25)
if(PLUGIN_IDENTITY_FILE)
  include(${PLUGIN_IDENTITY_FILE})
endif()

function(identity_refuse)
  string(JOIN "" what ${ARGV})
  message(FATAL_ERROR "identity.cmake: ${what}")
endfunction()

if(NOT PLUGIN_MODULE MATCHES "^[A-Za-z0-9_-]+$")
  identity_refuse("PLUGIN_MODULE \"${PLUGIN_MODULE}\" must be letters, digits, _ or - (the file "
                  "name without .dll)")
endif()
# The module is also a CMake target: not one of the kit's own, nor a name
# Windows reserves for a device.
include(${CMAKE_CURRENT_LIST_DIR}/../tests/tools/fixtures/fixtures.cmake)
string(TOLOWER "${PLUGIN_MODULE}" module_lower)
if(module_lower IN_LIST PACKPLUG_FIXTURES OR module_lower MATCHES
   "^(plughost|kit_tests|kit_windows_tests|rights_unwinding_tests|gtest|gtest_main|absent_helper|other_architecture|plughost_fixtures|packplug_.*|con|prn|aux|nul|com[1-9]|lpt[1-9])$")
  identity_refuse("PLUGIN_MODULE \"${PLUGIN_MODULE}\" is a name the kit uses for a target of its "
                  "own, or one Windows reserves for a device: choose another")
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
  # Printable ASCII as a whole (no newline or other control character),
  # without the quote and backslash that C and resource strings treat
  # specially, nor the $, ; and @ that CMake would expand, split or
  # substitute on the way to Info.
  if(NOT value MATCHES "^[] !#%-:<-?A-[^-~]+$")
    # One quoted argument, so that a ; in the value shows as it stands.
    message(FATAL_ERROR "identity.cmake: PLUGIN_${field} \"${value}\" holds a character other \
than printable ASCII, or one of \" \\ $ ; @, which Info, in the host's ANSI code page, and the \
version resource cannot both carry exactly")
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
