# How the kit's and every plugin's targets are built: the options, the
# sanitizers, strict warnings, symbols kept apart, and the rules for code
# that goes into a plugin. The kit's own build and a plugin project built on
# a prebuilt kit both include this, so both build alike.
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)

option(PACKPLUG_TESTS "Build the tests of each plugin" ON)
option(PACKPLUG_KIT_TESTS "Build the kit's own tests (text, rights, plughost and its fixtures)" OFF)
option(PACKPLUG_FUZZ "Build the fuzz targets (clang)" OFF)
option(PACKPLUG_BENCH "Build the native benchmarks" OFF)
option(PACKPLUG_STRIP "Strip the Windows programs' symbols (the debug presets keep them)" ON)
set(PACKPLUG_SANITIZE "" CACHE STRING "Sanitizers for every target, as -fsanitize takes them")

if(PACKPLUG_SANITIZE)
  add_compile_options(-fsanitize=${PACKPLUG_SANITIZE} -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${PACKPLUG_SANITIZE})
endif()

# Strict warnings for the kit's and the plugins' own targets, and the
# sanitizers, which a plugin's folder does not inherit from this one.
function(packplug_strict target)
  set_target_properties(${target} PROPERTIES CXX_STANDARD 17 CXX_STANDARD_REQUIRED ON
                                             CXX_EXTENSIONS OFF)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                           -Wsign-conversion -Werror)
  if(PACKPLUG_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=${PACKPLUG_SANITIZE}
                                             -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=${PACKPLUG_SANITIZE})
  endif()
endfunction()

# Shipped code on Windows is compiled with debug information, under paths
# relative to the repository, in DWARF 4, which Wine's debugger reads (it
# shows no function or line of GCC's default DWARF 5). The shipped programs are linked stripped, so
# their bytes do not change; an unstripped twin linked from the same objects
# carries the symbols for them.
function(packplug_symbols target)
  if(WIN32)
    cmake_path(GET PACKPLUG_KIT_DIR PARENT_PATH repository)
    target_compile_options(${target} PRIVATE -g -gdwarf-4 -ffile-prefix-map=${repository}/=
                                             -ffile-prefix-map=${CMAKE_SOURCE_DIR}/=
                                             -ffile-prefix-map=${CMAKE_BINARY_DIR}=.)
  endif()
endfunction()

# packplug_symbols_of(TARGET NAME): the twin's symbols, kept apart as
# symbols/NAME.debug by the target TARGET_symbols.
function(packplug_symbols_of target name)
  set(symbols ${CMAKE_BINARY_DIR}/symbols/${name}.debug)
  add_custom_command(OUTPUT ${symbols}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/symbols
    # objcopy stamps a PE it writes with the time unless told one: a fixed
    # one keeps the symbols the same bytes on every build.
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0
            ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}_unstripped> ${symbols}
    DEPENDS ${target}_unstripped VERBATIM)
  add_custom_target(${target}_symbols ALL DEPENDS ${symbols})
endfunction()

# Code that goes into a plugin: no C++ exceptions, no RTTI.
function(packplug_plugin_code target)
  packplug_strict(${target})
  packplug_symbols(${target})
  target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti -ffunction-sections
                                           -fdata-sections)
  if(WIN32)
    # The C runtime's own printf family: no second formatter inside the DLL.
    target_compile_definitions(${target} PRIVATE __USE_MINGW_ANSI_STDIO=0)
  endif()
endfunction()

