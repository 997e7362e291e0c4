# Writes a new plugin project from kit/template/, in script mode:
#
#   cmake -DOUTPUT_DIR=... -DMODULE=... -DNAME=... (every value) -P new_plugin.cmake
#
# new-plugin.sh checks every value with identity.cmake first, so
# none holds a quote, backslash, $, ; or @ that could change what a file
# written here means. *.in files have @VALUE@ placeholders; the rest are
# copied as they are. The project also gets the kit's presets file.
cmake_minimum_required(VERSION 3.25)
set(template ${CMAKE_CURRENT_LIST_DIR}/../template)
# kit.cmake carries the kit's one fetch, as fetch_kit.cmake has it.
file(READ ${CMAKE_CURRENT_LIST_DIR}/fetch_kit.cmake KIT_FETCH)
string(REGEX REPLACE ".*# BEGIN packplug fetch\n(.*)# END packplug fetch\n.*" "\\1" KIT_FETCH "${KIT_FETCH}")
file(GLOB_RECURSE files RELATIVE ${template} ${template}/*)
foreach(file ${files})
  if(file MATCHES "^(.*)\\.in$")
    configure_file(${template}/${file} ${OUTPUT_DIR}/${CMAKE_MATCH_1} @ONLY)
  elseif(file STREQUAL "gitignore")
    configure_file(${template}/${file} ${OUTPUT_DIR}/.gitignore COPYONLY)
  elseif(file STREQUAL "ci-run")
    configure_file(${template}/${file} ${OUTPUT_DIR}/.ci/run COPYONLY)
  else()
    configure_file(${template}/${file} ${OUTPUT_DIR}/${file} COPYONLY)
  endif()
endforeach()
# The lanes' presets, the kit's own file: the project's CMakePresets.json
# includes it, and an upgrade replaces it with the new release's.
configure_file(${CMAKE_CURRENT_LIST_DIR}/packplug-presets.json ${OUTPUT_DIR}/packplug-presets.json
               COPYONLY)
