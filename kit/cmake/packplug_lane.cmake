# The lane a build's Windows tests run in, in the project that registers
# them: the runner, this build tree's own Wine prefix and wineserver, and the
# fixtures that start and stop it.
if(NOT (PACKPLUG_TESTS OR PACKPLUG_KIT_TESTS))
  return()
endif()
set(PACKPLUG_WINDOWS_RUNNER ${CMAKE_CURRENT_LIST_DIR}/../contract/run_windows_program.sh
    CACHE INTERNAL "runs a Windows test program under Wine")

if(WIN32)
  # This build tree's own Wine prefix and wineserver (a copy of the
  # machine's), so that ending this lane's wineserver ends no other
  # project's programs. The launcher every Windows test goes through:
  set(PACKPLUG_WINE_LAUNCHER ${CMAKE_BINARY_DIR}/wine-lane/wine
      CACHE INTERNAL "runs a Windows program of this build under the lane's Wine")
  file(CONFIGURE OUTPUT ${PACKPLUG_WINE_LAUNCHER} CONTENT [[#!/bin/bash
export PACKPLUG_WINE_LANE='@CMAKE_BINARY_DIR@/wine-lane'
exec '@CMAKE_CROSSCOMPILING_EMULATOR@' "$@"
]] @ONLY)
  file(CHMOD ${PACKPLUG_WINE_LAUNCHER} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
       GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  # One persistent wineserver serves the lane, warmed up first: each program
  # starts in about a second, and none starts while a previous program's
  # server is still shutting down.
  add_test(NAME wine_start COMMAND ${PACKPLUG_WINE_LAUNCHER} --start)
  add_test(NAME wine_stop COMMAND ${PACKPLUG_WINE_LAUNCHER} --stop)
  set_tests_properties(wine_start PROPERTIES FIXTURES_SETUP wine TIMEOUT 600)
  set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 120)
endif()
