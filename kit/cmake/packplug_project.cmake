# A plugin project on a kit release, after its project(): the kit's
# libraries, plughost and the test main come prebuilt, the rest is the
# plugin's own build.
#
# The prebuilt kit is built once per machine for each kit archive and
# configuration (toolchain, compiler, build type, sanitizers, stripping) and
# kept in the kit cache beside the archive's sources, so a second plugin, a
# second preset or a rebuilt build folder only compiles and links the
# plugin. Each entry is built under a lock and counted only once complete.
# In the kit's own tree its plugins are added beside the kit, which is then
# already part of the build: nothing is prebuilt or imported.
if(TARGET packplug_text)
  return()
endif()
cmake_path(GET CMAKE_CURRENT_LIST_DIR PARENT_PATH _packplug_kit)
include(${CMAKE_CURRENT_LIST_DIR}/packplug_version.cmake)
set(packplug_VERSION ${PACKPLUG_RELEASE_VERSION})
include(${CMAKE_CURRENT_LIST_DIR}/packplug_build.cmake)

set(_packplug_key
    "${PACKPLUG_KIT_SHA256};${CMAKE_TOOLCHAIN_FILE};${CMAKE_CXX_COMPILER};${CMAKE_CXX_COMPILER_VERSION};${CMAKE_C_COMPILER};${CMAKE_GENERATOR};${CMAKE_BUILD_TYPE};${PACKPLUG_SANITIZE};${PACKPLUG_STRIP}"
)
string(SHA256 _packplug_key "${_packplug_key}")
string(SUBSTRING ${_packplug_key} 0 16 _packplug_key)
set(PACKPLUG_PREBUILT_DIR ${PACKPLUG_KIT_CACHE}/builds/${_packplug_key}
    CACHE INTERNAL "the prebuilt kit this build uses")
set(_packplug_prebuilt ${PACKPLUG_PREBUILT_DIR})
# What a plugin's build takes from the entry, recorded when it is built and
# checked each time it is used: its programs, symbols, libraries and the
# targets file.
include(${CMAKE_CURRENT_LIST_DIR}/fetch_kit.cmake)
set(_packplug_used bin/* symbols/* *.a packplug-targets.cmake)
if(NOT EXISTS ${_packplug_prebuilt}.manifest)
  # Made before entries had manifests, or never completed: made again.
  file(REMOVE ${_packplug_prebuilt}/complete)
endif()
if(NOT EXISTS ${_packplug_prebuilt}/complete)
  file(MAKE_DIRECTORY ${PACKPLUG_KIT_CACHE}/builds)
  file(LOCK ${_packplug_prebuilt}.lock GUARD FILE TIMEOUT 3600 RESULT_VARIABLE _packplug_locked)
  if(_packplug_locked)
    message(FATAL_ERROR "packplug: could not lock ${_packplug_prebuilt}.lock: ${_packplug_locked}")
  endif()
  if(NOT EXISTS ${_packplug_prebuilt}/complete)
    message(STATUS "packplug: building the kit ${packplug_VERSION} once for this configuration "
                   "into ${_packplug_prebuilt} (later builds on this machine reuse it)")
    file(REMOVE_RECURSE ${_packplug_prebuilt} ${_packplug_prebuilt}.manifest)
    set(_packplug_configure
        ${CMAKE_COMMAND} -S ${_packplug_kit} -B ${_packplug_prebuilt} -G ${CMAKE_GENERATOR}
        -DPACKPLUG_PREBUILT=ON -DPACKPLUG_TESTS=OFF -DPACKPLUG_KIT_TESTS=OFF
        -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE} -DPACKPLUG_SANITIZE=${PACKPLUG_SANITIZE}
        -DPACKPLUG_STRIP=${PACKPLUG_STRIP} -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}
        -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER})
    if(CMAKE_TOOLCHAIN_FILE)
      list(APPEND _packplug_configure -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE})
    endif()
    execute_process(COMMAND ${_packplug_configure} OUTPUT_FILE ${_packplug_prebuilt}.log
                    ERROR_FILE ${_packplug_prebuilt}.log RESULT_VARIABLE _packplug_status)
    if(_packplug_status EQUAL 0)
      execute_process(COMMAND ${CMAKE_COMMAND} --build ${_packplug_prebuilt}
                      OUTPUT_FILE ${_packplug_prebuilt}.log ERROR_FILE ${_packplug_prebuilt}.log
                      RESULT_VARIABLE _packplug_status)
    endif()
    if(NOT _packplug_status EQUAL 0)
      file(READ ${_packplug_prebuilt}.log _packplug_log)
      message(FATAL_ERROR "packplug: building the kit failed (${_packplug_status}); "
                          "its log is ${_packplug_prebuilt}.log:\n${_packplug_log}")
    endif()
    packplug_write_manifest(${_packplug_prebuilt} ${_packplug_prebuilt}.manifest ${_packplug_used})
    file(TOUCH ${_packplug_prebuilt}/complete)
  endif()
  file(LOCK ${_packplug_prebuilt}.lock RELEASE)
endif()
packplug_check_manifest(${_packplug_prebuilt} ${_packplug_prebuilt}.manifest
                        "the kit ${packplug_VERSION} prebuilt for this configuration" ${_packplug_used})

find_package(Threads REQUIRED)
include(${_packplug_prebuilt}/packplug-targets.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/packplug_lane.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/packplug_plugin.cmake)

# The kit's scripts and plughost where the README finds them: the kit as
# build/PRESET/kit, plughost and its symbols beside the plugin's.
file(CREATE_LINK ${_packplug_kit} ${CMAKE_BINARY_DIR}/kit SYMBOLIC)
if(WIN32)
  set(_packplug_plughost_files ${CMAKE_BINARY_DIR}/bin/plughost.exe)
  set(_packplug_copies COMMAND ${CMAKE_COMMAND} -E copy_if_different
                       ${_packplug_prebuilt}/bin/plughost.exe ${CMAKE_BINARY_DIR}/bin/)
  if(PACKPLUG_STRIP)
    list(APPEND _packplug_plughost_files ${CMAKE_BINARY_DIR}/symbols/plughost.exe.debug)
    list(APPEND _packplug_copies COMMAND ${CMAKE_COMMAND} -E copy_if_different
         ${_packplug_prebuilt}/symbols/plughost.exe.debug ${CMAKE_BINARY_DIR}/symbols/)
  endif()
  add_custom_command(OUTPUT ${_packplug_plughost_files}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/bin
                             ${CMAKE_BINARY_DIR}/symbols ${_packplug_copies}
                     DEPENDS ${_packplug_prebuilt}/bin/plughost.exe VERBATIM)
  add_custom_target(plughost_symbols ALL DEPENDS ${_packplug_plughost_files})
endif()
