# The one fetch of a kit release: kit.cmake (rendered with the functions
# below in it, since a project has nothing of the kit before its fetch),
# new-plugin.sh and upgrade-plugin.sh (cmake -P) all take the kit this way.
#
#   cmake -DKIT_URL=URL [-DKIT_SHA256=HEX] [-DKIT_VERSION=V] [-DKIT_MIRROR=FOLDER_OR_URL]
#         [-DKIT_CACHE=DIR] -DKIT_RESULT=FILE -P fetch_kit.cmake
#
# The archive comes from the machine's kit cache when it holds it, else from
# the mirror (a folder or URL holding the archive under its own name) when
# one is named, else from URL; whatever its source, its SHA-256 must be
# KIT_SHA256 (without one, as for a release named the first time, the hash
# is what the archive has). It is kept in the cache (archives/HASH/NAME) and
# unpacked beside it (kits/HASH) with a manifest of every file's SHA-256,
# checked each time the entry is used. KIT_RESULT gets three lines: the
# unpacked kit (the folder holding kit/ and VERSION), the archive's SHA-256
# and the release's version.

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()

# BEGIN packplug fetch
# packplug_kit_cache(OUT): the machine's kit cache.
function(packplug_kit_cache out)
  if(DEFINED ENV{PACKPLUG_KIT_CACHE} AND NOT "$ENV{PACKPLUG_KIT_CACHE}" STREQUAL "")
    set(${out} "$ENV{PACKPLUG_KIT_CACHE}" PARENT_SCOPE)
  elseif(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(${out} "$ENV{XDG_CACHE_HOME}/packplug" PARENT_SCOPE)
  else()
    set(${out} "$ENV{HOME}/.cache/packplug" PARENT_SCOPE)
  endif()
endfunction()

# packplug_write_manifest(DIR MANIFEST GLOBS...): every file under DIR that
# GLOBS match (relative to DIR), with its SHA-256.
function(packplug_write_manifest dir manifest)
  list(TRANSFORM ARGN PREPEND "${dir}/" OUTPUT_VARIABLE globs)
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${dir}" ${globs})
  list(SORT files)
  set(lines "")
  foreach(file IN LISTS files)
    file(SHA256 "${dir}/${file}" sum)
    string(APPEND lines "${sum}  ${file}\n")
  endforeach()
  file(WRITE "${manifest}.partial" "${lines}")
  file(RENAME "${manifest}.partial" "${manifest}")
endfunction()

# packplug_check_manifest(DIR MANIFEST WHAT GLOBS...): DIR still holds what
# its manifest recorded, or configuring stops naming the file and the repair.
function(packplug_check_manifest dir manifest what)
  list(TRANSFORM ARGN PREPEND "${dir}/" OUTPUT_VARIABLE globs)
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${dir}" ${globs})
  file(STRINGS "${manifest}" recorded)
  set(faults "")
  set(listed "")
  foreach(line IN LISTS recorded)
    string(SUBSTRING "${line}" 0 64 sum)
    string(SUBSTRING "${line}" 66 -1 file)
    list(APPEND listed "${file}")
    if(NOT EXISTS "${dir}/${file}")
      string(APPEND faults "\n  ${file}: missing")
    else()
      file(SHA256 "${dir}/${file}" actual)
      if(NOT actual STREQUAL sum)
        string(APPEND faults "\n  ${file}: changed (its SHA-256 is ${actual}, not ${sum})")
      endif()
    endif()
  endforeach()
  foreach(file IN LISTS files)
    if(NOT file IN_LIST listed)
      string(APPEND faults "\n  ${file}: not there when it was made")
    endif()
  endforeach()
  if(faults)
    message(FATAL_ERROR "packplug: ${what} in the kit cache is not as it was made:${faults}\n"
                        "Remove ${dir} and configure again: it is made afresh.")
  endif()
endfunction()

# packplug_fetch_kit(URL SHA256 VERSION MIRROR CACHE OUT_DIR OUT_SHA256):
# the kit release, unpacked and checked, in the cache.
function(packplug_fetch_kit url sha256 version mirror cache out_dir out_sha256)
  cmake_path(GET url FILENAME archive)
  if(NOT version)
    set(version "${archive}")
  endif()
  set(fetched "${cache}/fetching-${archive}")
  set(lock "${cache}/fetch.lock")
  file(MAKE_DIRECTORY "${cache}")
  file(LOCK "${lock}" GUARD FUNCTION TIMEOUT 600)
  set(kept "")
  if(sha256)
    set(kept "${cache}/archives/${sha256}/${archive}")
  endif()
  set(sources "")
  if(kept AND EXISTS "${kept}")
    list(APPEND sources "file://${kept}")
  endif()
  if(mirror MATCHES "^[a-z]+://")
    list(APPEND sources "${mirror}/${archive}")
  elseif(mirror)
    list(APPEND sources "file://${mirror}/${archive}")
  endif()
  list(APPEND sources "${url}")
  # An entry already unpacked is used after its manifest is checked.
  if(sha256 AND EXISTS "${cache}/kits/${sha256}.manifest")
    packplug_check_manifest("${cache}/kits/${sha256}" "${cache}/kits/${sha256}.manifest"
                            "the kit ${archive} (${cache}/kits/${sha256})" "*")
    set(${out_dir} "${cache}/kits/${sha256}" PARENT_SCOPE)
    set(${out_sha256} "${sha256}" PARENT_SCOPE)
    return()
  endif()
  set(why "")
  set(got "")
  set(fetched_from "")
  foreach(from IN LISTS sources)
    file(REMOVE_RECURSE "${fetched}")
    file(DOWNLOAD "${from}" "${fetched}/${archive}" STATUS status)
    list(GET status 0 code)
    if(NOT code EQUAL 0)
      list(GET status 1 reason)
      string(APPEND why "\n  ${from}: ${reason}")
      file(REMOVE_RECURSE "${fetched}")
      continue()
    endif()
    set(fetched_from "${from}")
    file(SHA256 "${fetched}/${archive}" got)
    if(sha256 AND NOT got STREQUAL sha256)
      file(REMOVE_RECURSE "${fetched}")
      message(FATAL_ERROR "${from} is not the kit kit.cmake records: its SHA-256 is ${got}, "
                          "not ${sha256}")
    endif()
    break()
  endforeach()
  if(NOT fetched_from)
    message(FATAL_ERROR "The kit ${version} could not be fetched from ${url}:${why}\n"
                        "Configure again with that location reachable, or point this project at a "
                        "copy of ${archive}: cmake --preset PRESET -DPACKPLUG_KIT_MIRROR=/folder/or/url "
                        "(or PACKPLUG_KIT_MIRROR in the environment)")
  endif()
  file(ARCHIVE_EXTRACT INPUT "${fetched}/${archive}" DESTINATION "${fetched}/files")
  file(GLOB top "${fetched}/files/*")
  list(LENGTH top tops)
  if(NOT tops EQUAL 1 OR NOT EXISTS "${top}/kit/cmake/new_plugin.cmake" OR NOT EXISTS "${top}/VERSION")
    file(REMOVE_RECURSE "${fetched}")
    message(FATAL_ERROR "${fetched_from} is not a kit release archive")
  endif()
  set(entry "${cache}/kits/${got}")
  file(REMOVE_RECURSE "${entry}" "${cache}/archives/${got}")
  file(MAKE_DIRECTORY "${cache}/kits" "${cache}/archives/${got}")
  file(RENAME "${top}" "${entry}")
  file(RENAME "${fetched}/${archive}" "${cache}/archives/${got}/${archive}")
  file(REMOVE_RECURSE "${fetched}")
  packplug_write_manifest("${entry}" "${entry}.manifest" "*")
  set(${out_dir} "${entry}" PARENT_SCOPE)
  set(${out_sha256} "${got}" PARENT_SCOPE)
endfunction()
# END packplug fetch

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT KIT_CACHE)
    packplug_kit_cache(KIT_CACHE)
  endif()
  if(NOT DEFINED KIT_MIRROR AND DEFINED ENV{PACKPLUG_KIT_MIRROR})
    set(KIT_MIRROR "$ENV{PACKPLUG_KIT_MIRROR}")
  endif()
  if(NOT KIT_URL MATCHES "^(https?|file)://")
    message(FATAL_ERROR "${KIT_URL} is not an https://, http:// or file:// URL")
  endif()
  packplug_fetch_kit("${KIT_URL}" "${KIT_SHA256}" "${KIT_VERSION}" "${KIT_MIRROR}" "${KIT_CACHE}"
                     dir sum)
  file(STRINGS "${dir}/VERSION" version LIMIT_COUNT 1)
  file(WRITE "${KIT_RESULT}" "${dir}\n${sum}\n${version}\n")
endif()
