# A lane configured on a machine without what it needs says so at configure
# time, naming the set-up command by a path that exists; with the tests off
# (the debug presets) it needs no Wine, and configures.
#
#   cmake -DKIT=kit/ -DWORK=scratch-folder -P lane_setup_test.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/project ${WORK}/no-wine)
file(WRITE ${WORK}/project/CMakeLists.txt "cmake_minimum_required(VERSION 3.25)
include(${KIT}/cmake/packplug_before_project.cmake)
project(trial LANGUAGES NONE)
")

# configure(NAME ARGS...): configures the project into WORK/NAME, without a
# private Wine; sets status and output (its lines joined by single spaces).
function(configure name)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env PACKPLUG_WINE_HOME=${WORK}/no-wine
                          ${CMAKE_COMMAND} -S ${WORK}/project -B ${WORK}/${name} ${ARGN}
                  RESULT_VARIABLE result OUTPUT_VARIABLE text ERROR_VARIABLE text)
  string(REGEX REPLACE "[ \t\r\n]+" " " text "${text}")
  set(status ${result} PARENT_SCOPE)
  set(output "${text}" PARENT_SCOPE)
endfunction()

configure(x86 -DPACKPLUG_PLATFORM=i686-w64-mingw32)
if(status EQUAL 0)
  message(FATAL_ERROR "the windows-x86 lane configured without the private 32-bit Wine: ${output}")
endif()
if(NOT output MATCHES "needs what this machine lacks: the kit's private 32-bit Wine \\(${WORK}/no-wine/wine32\\)")
  message(FATAL_ERROR "the missing 32-bit Wine was not named: ${output}")
endif()
if(NOT output MATCHES " bash ([^ ]+/scripts/setup\\.sh) ")
  message(FATAL_ERROR "no set-up command was named: ${output}")
endif()
set(setup ${CMAKE_MATCH_1})
if(NOT EXISTS ${setup})
  message(FATAL_ERROR "the set-up command names ${setup}, which does not exist")
endif()
if(NOT output MATCHES "-DPACKPLUG_SETUP=ON")
  message(FATAL_ERROR "configuring does not offer to run the set-up: ${output}")
endif()
message(STATUS "without the private Wine: refused, naming bash ${setup}")

configure(x86-debug -DPACKPLUG_PLATFORM=i686-w64-mingw32 -DPACKPLUG_TESTS=OFF)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "with its tests off the windows-x86 lane needs no Wine, yet: ${output}")
endif()
message(STATUS "with the tests off: configured")
