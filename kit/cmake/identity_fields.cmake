# The fields of a plugin's identity (identity.cmake's PLUGIN_<FIELD>), once.
# identity.cmake checks them from here, and the forms the build writes, the
# identity's header for the plugin's code and its shell form for scripts,
# list them from here; new-plugin.sh and the template name each one.
#
#   FIELD:LIMIT:KIND   LIMIT: the most characters (0: the field's own shape
#                      decides); KIND: text (printable ASCII, shown by Info
#                      or the version resource), or its own shape's name
set(PACKPLUG_IDENTITY_TABLE
    MODULE:64:module
    VERSION:0:version
    NAME:256:text
    SECOND_NAME:256:text
    MAKER:256:text
    DESCRIPTION:1024:text
    PRODUCT:256:text
    NUMBER_CODE:0:digits
    GROUP_CODE:0:digits)

set(PACKPLUG_IDENTITY_FIELDS)
set(PACKPLUG_IDENTITY_TEXT_FIELDS)
set(PACKPLUG_IDENTITY_LIMITS)
foreach(entry ${PACKPLUG_IDENTITY_TABLE})
  string(REPLACE ":" ";" entry ${entry})
  list(GET entry 0 field)
  list(GET entry 1 limit)
  list(GET entry 2 kind)
  list(APPEND PACKPLUG_IDENTITY_FIELDS ${field})
  if(kind STREQUAL "text")
    list(APPEND PACKPLUG_IDENTITY_TEXT_FIELDS ${field})
  endif()
  if(NOT limit EQUAL 0)
    list(APPEND PACKPLUG_IDENTITY_LIMITS ${field}:${limit})
  endif()
endforeach()

# Info's seven items, in the order the host reads them: each a label and the
# PLUGIN_ value that fills it (the version as Info shows it, 00.00.0000).
set(PACKPLUG_INFO_ITEMS
    "name:NAME"
    "second name:SECOND_NAME"
    "version:VERSION_ITEM"
    "maker:MAKER"
    "description:DESCRIPTION"
    "number code:NUMBER_CODE"
    "group code:GROUP_CODE")
