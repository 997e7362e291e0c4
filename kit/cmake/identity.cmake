# The rules of a plugin's identity, in one place: reads the identity file
# (PLUGIN_IDENTITY_FILE), refuses what the plugin cannot show faithfully, and
# works out the forms the build needs. Each refusal is one line.
#
# The generator checks a new plugin's values before it writes any file, by
# running this in script mode with the values given as -DPLUGIN_NAME=... and
# no identity file, so it refuses at once what configuring would refuse.
cmake_policy(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/identity_fields.cmake)
if(PLUGIN_IDENTITY_FILE)
  include(${PLUGIN_IDENTITY_FILE})
endif()

function(identity_refuse)
  string(JOIN "" what ${ARGV})
  message(FATAL_ERROR "identity.cmake: ${what}")
endfunction()

# Length limits, well inside what both carriers hold: Info packs each item
# with a ten-digit length, and the version resource counts each string, and
# the table of them, in 16-bit lengths (WCHARs and bytes), which a longer
# value would wrap with no error from windres. The module is also a file
# name and the stem of the plugin's target names.
foreach(limit ${PACKPLUG_IDENTITY_LIMITS})
  string(REPLACE ":" ";" limit ${limit})
  list(GET limit 0 field)
  list(GET limit 1 most)
  string(LENGTH "${PLUGIN_${field}}" length)
  if(length GREATER most)
    message(FATAL_ERROR "identity.cmake: PLUGIN_${field} is ${length} characters long; the limit \
is ${most}")
  endif()
endforeach()

# A leading - would make the file name an option to plughost and to tools.
if(NOT PLUGIN_MODULE MATCHES "^[A-Za-z0-9][A-Za-z0-9_-]*$")
  identity_refuse("PLUGIN_MODULE \"${PLUGIN_MODULE}\" must be letters, digits, _ or -, starting "
                  "with a letter or digit (the file name without .dll)")
endif()

# The module is also a CMake target, and its name the stem of the plugin's
# own (MODULE_code, MODULE_tests, ...): none may be one of the kit's. The
# kit's names are read from its CMake files, not kept here by hand:
# - the names given literally to add_library, add_executable,
#   add_custom_target, packplug_test_program and plughost_program, and the
#   items of a foreach whose ${item}_... names a target;
# - the GoogleTest targets the kit links (GTest::NAME), the libraries a
#   project it adds whole defines (GoogleTest's sources) and the DLLs it
#   writes into bin/ itself;
# - stems: the kit's project name (packplug, the prefix every target the kit
#   makes by a rule carries: the test fixtures are packplug_fixture_NAME, so
#   no list of them is read here), add_packplug_plugin's NAMEs and
#   packplug_symbols_of's first argument, from which the kit makes further
#   targets (STEM_symbols, STEM_code, ...); a stem is refused with any _...
#   tail;
# - and a module whose own targets, as packplug_plugin.cmake names them
#   (${plugin}_SUFFIX), would be one of those.
# identity_test.sh configures the kit and requires every target it defines
# refused here.
cmake_path(GET CMAKE_CURRENT_LIST_DIR PARENT_PATH kit_dir)
set(kit_targets)
set(kit_stems)
set(space "[ \t\r\n]")
set(target_call "(add_library|add_executable|add_custom_target|packplug_test_program|plughost_program)\\(${space}*")
file(GLOB_RECURSE kit_lists ${kit_dir}/CMakeLists.txt)
foreach(list ${kit_lists} ${kit_dir}/cmake/packplug_plugin.cmake)
  file(READ ${list} text)
  string(REGEX REPLACE "#[^\n]*" "" text "${text}")
  string(REGEX MATCHALL "${target_call}[A-Za-z0-9_-]+[ \t\r\n)]" calls "${text}")
  foreach(call ${calls})
    string(REGEX REPLACE "^${target_call}([A-Za-z0-9_-]+).$" "\\2" name "${call}")
    list(APPEND kit_targets ${name})
  endforeach()
  string(REGEX MATCHALL "foreach\\(${space}*[A-Za-z0-9_]+(${space}+[A-Za-z0-9_-]+)+${space}*\\)" loops "${text}")
  foreach(loop ${loops})
    string(REGEX REPLACE "^foreach\\(${space}*|${space}*\\)$" "" loop "${loop}")
    string(REGEX REPLACE "${space}+" ";" items "${loop}")
    list(POP_FRONT items variable)
    string(REGEX MATCHALL "${target_call}\\\${${variable}}[A-Za-z0-9_-]*" calls "${text}")
    foreach(call ${calls})
      string(REGEX REPLACE "^.*}" "" suffix "${call}")
      foreach(item ${items})
        list(APPEND kit_targets ${item}${suffix})
      endforeach()
    endforeach()
  endforeach()
  # The libraries of a project the kit adds whole (GoogleTest's sources):
  # the ones its top-level list defines.
  string(REGEX MATCHALL "add_subdirectory\\(${space}*/[^ \t\r\n)]+" added "${text}")
  foreach(call ${added})
    string(REGEX REPLACE "^add_subdirectory\\(${space}*" "" added_dir "${call}")
    file(GLOB added_lists ${added_dir}/CMakeLists.txt ${added_dir}/*/CMakeLists.txt)
    foreach(added_list ${added_lists})
      file(READ ${added_list} added_text)
      string(REGEX MATCHALL "\ncxx_library\\([A-Za-z0-9_]+" libraries "${added_text}")
      foreach(library ${libraries})
        string(REGEX REPLACE "^\ncxx_library\\(" "" library "${library}")
        list(APPEND kit_targets ${library})
      endforeach()
    endforeach()
  endforeach()
  string(REGEX MATCHALL "GTest::[A-Za-z0-9_]+" linked "${text}")
  string(REGEX MATCHALL "/bin/[A-Za-z0-9_-]+\\.dll" written "${text}")
  foreach(name ${linked} ${written})
    string(REGEX REPLACE "^GTest::|^/bin/|\\.dll$" "" name "${name}")
    list(APPEND kit_targets ${name})
  endforeach()
  string(REGEX MATCHALL "(project\\(|add_packplug_plugin\\(${space}*NAME${space}+|packplug_symbols_of\\()${space}*[A-Za-z0-9_-]+" stems "${text}")
  foreach(stem ${stems})
    string(REGEX REPLACE "^.*[( \t\r\n]" "" stem "${stem}")
    list(APPEND kit_stems ${stem})
  endforeach()
endforeach()
file(READ ${kit_dir}/cmake/packplug_plugin.cmake text)
string(REGEX REPLACE "#[^\n]*" "" text "${text}")
string(REGEX MATCHALL "\\\${plugin}_[A-Za-z0-9_]+" plugin_targets "${text}")
list(REMOVE_DUPLICATES plugin_targets)
string(TOLOWER "${kit_targets};${kit_stems}" kit_targets)
string(TOLOWER "${kit_stems}" kit_stems)
string(TOLOWER "${PLUGIN_MODULE}" module_lower)
set(clash "")
if(module_lower IN_LIST kit_targets)
  set(clash ${module_lower})
endif()
foreach(stem ${kit_stems})
  if(NOT clash AND module_lower MATCHES "^${stem}_")
    set(clash ${module_lower})
  endif()
endforeach()
foreach(plugin_target ${plugin_targets})
  string(REPLACE "\${plugin}" "${module_lower}" plugin_target "${plugin_target}")
  if(NOT clash AND plugin_target IN_LIST kit_targets)
    set(clash ${plugin_target})
  endif()
endforeach()
# The kit's own plugins (an identity inside the kit) are its targets by right.
if(PLUGIN_IDENTITY_FILE)
  cmake_path(IS_PREFIX kit_dir "${PLUGIN_IDENTITY_FILE}" NORMALIZE kit_plugin)
  if(kit_plugin)
    set(clash "")
  endif()
endif()
if(clash)
  identity_refuse("PLUGIN_MODULE \"${PLUGIN_MODULE}\" is a name the kit uses for a target of its "
                  "own (${clash}): choose another")
endif()
# Names Windows reserves for a device, and CMake for targets of its own.
if(module_lower MATCHES "^(con|prn|aux|nul|com[1-9]|lpt[1-9])$")
  identity_refuse("PLUGIN_MODULE \"${PLUGIN_MODULE}\" is a name Windows reserves for a device: "
                  "choose another")
endif()
if(module_lower MATCHES "^(all|all_build|clean|edit_cache|help|install|list_install_components|package|package_source|preinstall|rebuild_cache|run_tests|test|zero_check)$")
  identity_refuse("PLUGIN_MODULE \"${PLUGIN_MODULE}\" is a name CMake reserves for a target of "
                  "its own: choose another")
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

foreach(field ${PACKPLUG_IDENTITY_TEXT_FIELDS})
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
foreach(item ${PACKPLUG_INFO_ITEMS})
  string(REGEX REPLACE "^.*:" "" item "${item}")
  string(LENGTH "${PLUGIN_${item}}" length)
  math(EXPR PLUGIN_DESCRIPTION_BYTES "${PLUGIN_DESCRIPTION_BYTES} + 10 + ${length}")
endforeach()
