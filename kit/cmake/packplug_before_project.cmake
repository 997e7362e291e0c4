# Before a project's project(), in this tree and in a plugin project alike:
# PACKPLUG_PLATFORM (set by the presets) chooses the kit's toolchain file,
# and what that lane needs from the machine is looked for now, so that a
# machine without it is told at configure time, with the command that sets
# it up, rather than by a build or a test failing later.
#
# PACKPLUG_SETUP=ON runs that set-up (as root, from Debian's archive) when
# something is missing, then looks again.
if(PACKPLUG_PLATFORM AND NOT CMAKE_TOOLCHAIN_FILE)
  set(CMAKE_TOOLCHAIN_FILE ${CMAKE_CURRENT_LIST_DIR}/toolchain-${PACKPLUG_PLATFORM}.cmake)
  if(NOT EXISTS ${CMAKE_TOOLCHAIN_FILE})
    message(FATAL_ERROR "PACKPLUG_PLATFORM ${PACKPLUG_PLATFORM} is not a platform of the kit "
                        "(no ${CMAKE_TOOLCHAIN_FILE})")
  endif()
endif()

# packplug_lane_missing(OUT PLATFORM): what the lane of PLATFORM lacks here.
function(packplug_lane_missing out platform)
  set(missing)
  set(wine_home "$ENV{PACKPLUG_WINE_HOME}")
  if(NOT wine_home)
    if(DEFINED ENV{XDG_CACHE_HOME})
      set(wine_home "$ENV{XDG_CACHE_HOME}/packplug-wine")
    else()
      set(wine_home "$ENV{HOME}/.cache/packplug-wine")
    endif()
  endif()
  # The tests run under Wine or qemu only when there are tests.
  set(tests ON)
  if(DEFINED PACKPLUG_TESTS AND NOT PACKPLUG_TESTS AND NOT PACKPLUG_KIT_TESTS)
    set(tests OFF)
  endif()
  if(platform MATCHES "^(i686|x86_64)-w64-mingw32$")
    foreach(tool g++-posix gcc-posix windres objcopy)
      find_program(found_${tool} ${platform}-${tool} NO_CACHE)
      if(NOT found_${tool})
        list(APPEND missing "the mingw-w64 ${platform}-${tool}")
      endif()
    endforeach()
    if(tests AND NOT EXISTS /usr/lib/wine/wine64)
      list(APPEND missing "wine64 (/usr/lib/wine/wine64)")
    endif()
    if(tests AND platform MATCHES "^i686" AND NOT EXISTS ${wine_home}/wine32/ready)
      list(APPEND missing "the kit's private 32-bit Wine (${wine_home}/wine32)")
    endif()
  elseif(platform STREQUAL "linux-i386")
    file(GLOB multilib /usr/lib/gcc/x86_64-linux-gnu/*/32/libstdc++.so)
    if(NOT multilib)
      list(APPEND missing "g++'s 32-bit libraries (g++-multilib)")
    endif()
    find_program(found_qemu qemu-i386 NO_CACHE)
    if(tests AND NOT found_qemu)
      list(APPEND missing "qemu-i386 (qemu-user)")
    endif()
  endif()
  set(${out} "${missing}" PARENT_SCOPE)
endfunction()

if(PACKPLUG_PLATFORM)
  option(PACKPLUG_SETUP "Set up what this lane needs from the machine when something is missing" OFF)
  cmake_path(SET _packplug_setup NORMALIZE ${CMAKE_CURRENT_LIST_DIR}/../scripts/setup.sh)
  cmake_path(IS_PREFIX CMAKE_SOURCE_DIR ${_packplug_setup} NORMALIZE _packplug_inside)
  if(_packplug_inside)
    cmake_path(RELATIVE_PATH _packplug_setup BASE_DIRECTORY ${CMAKE_SOURCE_DIR})
  endif()
  packplug_lane_missing(_packplug_missing ${PACKPLUG_PLATFORM})
  if(_packplug_missing AND PACKPLUG_SETUP)
    message(STATUS "packplug: setting up ${_packplug_missing}: bash ${_packplug_setup}")
    execute_process(COMMAND bash ${_packplug_setup} WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                    RESULT_VARIABLE _packplug_status)
    if(NOT _packplug_status EQUAL 0)
      message(FATAL_ERROR "packplug: bash ${_packplug_setup} failed (${_packplug_status})")
    endif()
    packplug_lane_missing(_packplug_missing ${PACKPLUG_PLATFORM})
  endif()
  if(_packplug_missing)
    list(JOIN _packplug_missing "; " _packplug_missing)
    message(FATAL_ERROR "packplug: the ${PACKPLUG_PLATFORM} lane needs what this machine lacks: "
                        "${_packplug_missing}.\nSet it up once (as root, from Debian's archive) "
                        "with:\n  bash ${_packplug_setup}\nor configure with -DPACKPLUG_SETUP=ON "
                        "to have it run now.")
  endif()
endif()
