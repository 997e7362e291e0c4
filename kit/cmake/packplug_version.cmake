# The kit's version, from its release: the VERSION file a release archive
# carries beside kit/, or in a checkout the newest vX.Y.Z tag reachable from
# the checked-out commit (0.0.0 when there is none).
#
# Sets PACKPLUG_RELEASE_VERSION.
cmake_path(GET CMAKE_CURRENT_LIST_DIR PARENT_PATH _packplug_kit)
cmake_path(GET _packplug_kit PARENT_PATH _packplug_release)
if(EXISTS ${_packplug_release}/VERSION)
  file(STRINGS ${_packplug_release}/VERSION PACKPLUG_RELEASE_VERSION LIMIT_COUNT 1)
else()
  find_package(Git QUIET)
  set(PACKPLUG_RELEASE_VERSION "")
  if(GIT_EXECUTABLE)
    execute_process(COMMAND ${GIT_EXECUTABLE} describe --tags --abbrev=0 --match "v[0-9]*.[0-9]*.[0-9]*"
                    WORKING_DIRECTORY ${_packplug_kit} OUTPUT_VARIABLE PACKPLUG_RELEASE_VERSION
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  string(REGEX REPLACE "^v" "" PACKPLUG_RELEASE_VERSION "${PACKPLUG_RELEASE_VERSION}")
endif()
if(NOT PACKPLUG_RELEASE_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
  set(PACKPLUG_RELEASE_VERSION 0.0.0)
endif()
