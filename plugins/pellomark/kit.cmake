# The kit this plugin is built on: in a project of its own, kit.cmake
# records a kit release and fetches it; here the kit is this checkout's, so
# every change of the kit is built and tested with its plugin at once.
cmake_path(GET CMAKE_CURRENT_LIST_DIR PARENT_PATH _pellomark_plugins)
cmake_path(GET _pellomark_plugins PARENT_PATH PACKPLUG_KIT_SOURCE)
include("${PACKPLUG_KIT_SOURCE}/kit/cmake/packplug_before_project.cmake")
