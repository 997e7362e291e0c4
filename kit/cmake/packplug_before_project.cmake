# A plugin project on a kit release, before its project(): PACKPLUG_PLATFORM
# (set by the Windows presets) chooses the kit's toolchain file.
if(PACKPLUG_PLATFORM AND NOT CMAKE_TOOLCHAIN_FILE)
  set(CMAKE_TOOLCHAIN_FILE ${CMAKE_CURRENT_LIST_DIR}/toolchain-${PACKPLUG_PLATFORM}.cmake)
endif()
