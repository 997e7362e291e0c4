# The exports as exports.txt states them. PACKPLUG_EXPORTS lists the names
# in ordinal order; for each NAME, PACKPLUG_EXPORT_NAME_ORDINAL, _ROUTINE,
# _TYPE and _WORDS. PACKPLUG_EXPORTS_DEF holds them as a module definition's
# EXPORTS lines ("    OnUnload = OnLoad @4").
set(PACKPLUG_EXPORT_TABLE ${CMAKE_CURRENT_LIST_DIR}/exports.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PACKPLUG_EXPORT_TABLE})
file(STRINGS ${PACKPLUG_EXPORT_TABLE} packplug_export_lines REGEX "^[^#]")
set(PACKPLUG_EXPORTS)
set(PACKPLUG_EXPORTS_DEF)
foreach(packplug_export_line IN LISTS packplug_export_lines)
  string(REGEX REPLACE "[ \t]+" ";" packplug_export_fields "${packplug_export_line}")
  list(POP_FRONT packplug_export_fields packplug_export)
  list(APPEND PACKPLUG_EXPORTS ${packplug_export})
  list(POP_FRONT packplug_export_fields PACKPLUG_EXPORT_${packplug_export}_ORDINAL
       PACKPLUG_EXPORT_${packplug_export}_ROUTINE PACKPLUG_EXPORT_${packplug_export}_TYPE
       PACKPLUG_EXPORT_${packplug_export}_WORDS)
  set(packplug_export_routine ${PACKPLUG_EXPORT_${packplug_export}_ROUTINE})
  set(packplug_export_bound "")
  if(NOT packplug_export_routine STREQUAL packplug_export)
    set(packplug_export_bound " = ${packplug_export_routine}")
  endif()
  string(APPEND PACKPLUG_EXPORTS_DEF "    ${packplug_export}${packplug_export_bound} "
         "@${PACKPLUG_EXPORT_${packplug_export}_ORDINAL}\n")
endforeach()
unset(packplug_export_lines)
unset(packplug_export_fields)
unset(packplug_export)
unset(packplug_export_routine)
unset(packplug_export_bound)
