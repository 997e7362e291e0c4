# add_packplug_plugin: one call makes a plugin of this interface.
#
#   add_packplug_plugin(NAME target IDENTITY identity.cmake SOURCES behaviour.cpp...
#                       [TESTS portable_test.cpp...] [WINDOWS_TESTS dll_test.cpp...])
#
# From the identity and the behaviour's sources it builds the DLL (named by
# the identity's PLUGIN_MODULE, which must equal NAME), its module
# definition, version resource and Info description; registers with CTest
# the plugin's own tests, the interface's contract tests, a short soak and
# plughost check at level 3; and adds NAME_bundle, which writes the release
# bundle from this build and its other-architecture twin.
cmake_path(GET CMAKE_CURRENT_LIST_DIR PARENT_PATH kit_dir)
set(PACKPLUG_KIT_DIR ${kit_dir} CACHE INTERNAL "the kit's sources")
set(PACKPLUG_KIT_RELEASE ${packplug_VERSION} CACHE INTERNAL "the kit's version")

# Time limits, so that a hanging plugin or test fails its test with the test
# named instead of holding the lane: generous, for a loaded machine and for
# the 32-bit lane's emulation.
set(PACKPLUG_TEST_TIMEOUT 300 CACHE STRING "seconds a native test may take")
set(PACKPLUG_WINDOWS_TEST_TIMEOUT 1200 CACHE STRING "seconds a test under Wine may take")
# One test case of a test program: past this it is ended as hung, named.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686" AND WIN32)
  set(PACKPLUG_TEST_HANG_SECONDS 240 CACHE STRING "seconds one test case may take")
else()
  set(PACKPLUG_TEST_HANG_SECONDS 120 CACHE STRING "seconds one test case may take")
endif()
set(PACKPLUG_FUZZ_SECONDS 60 CACHE STRING "seconds each plugin's behaviour is fuzzed by its test")

# packplug_windows_test(NAME RESULT TARGET ARGS...): runs a Windows test
# program under the lane's Wine; it passes only when the program ran to its
# end and wrote its own result (RESULT: "gtest", or what the program writes
# into the file its --result names).
function(packplug_windows_test name result target)
  add_test(NAME ${name} COMMAND bash ${PACKPLUG_WINDOWS_RUNNER} ${PACKPLUG_WINE_LAUNCHER}
                                ${result} $<TARGET_FILE:${target}> ${ARGN})
  packplug_uses_wine(${name})
endfunction()

# A test that runs Windows programs: it shares the lane's own Wine prefix and
# persistent wineserver (contract/ starts and stops it).
function(packplug_uses_wine)
  set_tests_properties(${ARGV} PROPERTIES FIXTURES_REQUIRED wine
                                          TIMEOUT ${PACKPLUG_WINDOWS_TEST_TIMEOUT})
endfunction()

# A test program: natively run as it is, on Windows through the runner.
function(packplug_test_program name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE packplug_test_main)
  packplug_strict(${name})
  if(WIN32)
    target_link_options(${name} PRIVATE -static)
    packplug_windows_test(${name} gtest ${name})
  else()
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT ${PACKPLUG_TEST_TIMEOUT})
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT
                                          PACKPLUG_TEST_HANG_SECONDS=${PACKPLUG_TEST_HANG_SECONDS})
endfunction()

# The kit's pthread_once (plugin/run_once.cpp) in `target`'s DLL in place of
# the threads library's, which leaves a record of each loading thread
# behind; taken from an archive searched with the C++ runtime's, so that
# only a DLL whose runtime code calls pthread_once holds it.
function(packplug_run_once target)
  if(NOT TARGET packplug_run_once)
    add_library(packplug_run_once STATIC ${PACKPLUG_KIT_DIR}/plugin/run_once.cpp)
    packplug_strict(packplug_run_once)
    target_compile_options(packplug_run_once PRIVATE -fno-exceptions)
  endif()
  target_link_options(${target} PRIVATE -Wl,--wrap=pthread_once)
  target_link_libraries(${target} PRIVATE -Wl,--start-group stdc++ gcc_eh pthread
                        packplug_run_once -Wl,--end-group)
endfunction()

# A plugin's DLL, named `module`, from the plugin's code: the exports and
# their glue, with the module definition and version resource the identity
# made; stripped when `strip` is on.
function(packplug_plugin_dll target module strip)
  set(kit ${PACKPLUG_KIT_DIR})
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/${module}-generated)
  add_library(${target} SHARED ${kit}/plugin/dll_main.cpp ${kit}/plugin/exports.cpp
                               ${generated}/${module}.def ${generated}/version.rc)
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${module})
  target_link_libraries(${target} PRIVATE ${module}_code)
  packplug_plugin_code(${target})
  # Exports must return with a plain ret and never tail-jump elsewhere, so
  # the contract check can see each one's calling convention.
  set_source_files_properties(${kit}/plugin/exports.cpp TARGET_DIRECTORY ${target}
                              PROPERTIES COMPILE_OPTIONS -fno-optimize-sibling-calls)
  # Nothing beside the DLL but system DLLs; no link timestamp; ASLR and DEP.
  target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++
                      -Wl,--no-insert-timestamp -Wl,--dynamicbase -Wl,--nxcompat
                      -Wl,--gc-sections)
  packplug_run_once(${target})
  if(strip)
    target_link_options(${target} PRIVATE -s)
  endif()
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
    target_link_options(${target} PRIVATE -Wl,--high-entropy-va)
  endif()
endfunction()

function(add_packplug_plugin)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME;IDENTITY" "SOURCES;TESTS;WINDOWS_TESTS")
  if(NOT arg_NAME OR NOT arg_IDENTITY OR NOT arg_SOURCES)
    message(FATAL_ERROR "add_packplug_plugin needs NAME, IDENTITY and SOURCES")
  endif()
  set(kit ${PACKPLUG_KIT_DIR})
  set(plugin ${arg_NAME})
  # Everything beside plughost, as a host finds a plugin beside itself.
  set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  cmake_path(ABSOLUTE_PATH arg_IDENTITY OUTPUT_VARIABLE PLUGIN_IDENTITY_FILE)
  include(${kit}/cmake/identity.cmake)
  if(NOT PLUGIN_MODULE STREQUAL plugin)
    message(FATAL_ERROR "add_packplug_plugin: NAME ${plugin} is not the identity's PLUGIN_MODULE "
                        "${PLUGIN_MODULE}")
  endif()

  # What the identity makes: Info's items, the version resource, the module
  # definition, and the forms scripts and the bundle's README take.
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/${plugin}-generated)
  # The identity's fields, each as C and shell text (identity_fields.cmake;
  # VERSION as its four numbers).
  set(PLUGIN_FIELDS_H "")
  set(PLUGIN_FIELDS_SH "")
  foreach(field ${PACKPLUG_IDENTITY_FIELDS})
    set(value "${PLUGIN_${field}}")
    if(field STREQUAL "VERSION")
      set(value "${PLUGIN_VERSION_NUMBERS}")
    endif()
    string(REPLACE "'" "'\\''" quoted "${value}")
    string(APPEND PLUGIN_FIELDS_H "#define PACKPLUG_${field} \"${value}\"\n")
    string(APPEND PLUGIN_FIELDS_SH "PLUGIN_${field}='${quoted}'\n")
  endforeach()
  # Info's items in order, for the description and the bundle's README.
  set(PLUGIN_INFO_ITEMS_H "")
  set(PLUGIN_INFO_TABLE "")
  foreach(item ${PACKPLUG_INFO_ITEMS})
    string(REGEX MATCH "^(.*):(.*)$" item "${item}")
    list(APPEND PLUGIN_INFO_ITEMS_H "PACKPLUG_${CMAKE_MATCH_2}")
    string(APPEND PLUGIN_INFO_TABLE "| ${CMAKE_MATCH_1} | ${PLUGIN_${CMAKE_MATCH_2}} |\n")
  endforeach()
  string(JOIN ", " PLUGIN_INFO_ITEMS_H ${PLUGIN_INFO_ITEMS_H})
  string(STRIP "${PLUGIN_INFO_TABLE}" PLUGIN_INFO_TABLE)
  configure_file(${kit}/plugin/identity.h.in ${generated}/plugin/identity.h @ONLY)
  configure_file(${kit}/plugin/version.rc.in ${generated}/version.rc @ONLY)
  include(${kit}/plugin/exports.cmake)
  configure_file(${kit}/plugin/module.def.in ${generated}/${plugin}.def @ONLY)
  configure_file(${kit}/cmake/identity.sh.in ${CMAKE_BINARY_DIR}/${plugin}-identity.sh @ONLY)
  # The bundle's README takes the author's own about.md (what the plugin
  # answers) beside identity.cmake, when there is one.
  cmake_path(GET PLUGIN_IDENTITY_FILE PARENT_PATH identity_dir)
  set(PLUGIN_ABOUT "")
  if(EXISTS ${identity_dir}/about.md)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${identity_dir}/about.md)
    file(READ ${identity_dir}/about.md PLUGIN_ABOUT)
    string(STRIP "${PLUGIN_ABOUT}" PLUGIN_ABOUT)
    string(APPEND PLUGIN_ABOUT "\n\n")
  endif()
  configure_file(${kit}/cmake/bundle-README.md.in ${generated}/README.md @ONLY)

  # The behaviour with the kit's glue around it: Action's reply, the
  # description, the host window. Plugin code: no exceptions.
  add_library(${plugin}_code STATIC ${arg_SOURCES} ${kit}/plugin/action.cpp
                                  ${kit}/plugin/description.cpp ${kit}/plugin/host_window.cpp)
  target_include_directories(${plugin}_code PUBLIC ${generated} ${kit})
  target_link_libraries(${plugin}_code PUBLIC packplug_text)
  if(WIN32)
    target_link_libraries(${plugin}_code PUBLIC packplug_rights)
  endif()
  packplug_plugin_code(${plugin}_code)

  if(WIN32)
    # Shipped builds are stripped; the debug presets keep the symbols.
    packplug_plugin_dll(${plugin} ${plugin} ${PACKPLUG_STRIP})
    if(PACKPLUG_STRIP)
      # The same objects linked again without stripping: its code and
      # addresses are the shipped DLL's, so its debug information, kept
      # apart in symbols/, turns an offset in the shipped DLL into a line.
      packplug_plugin_dll(${plugin}_unstripped ${plugin} OFF)
      set_target_properties(${plugin}_unstripped PROPERTIES
                            RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/unstripped
                            ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/unstripped)
      packplug_symbols_of(${plugin} ${plugin}.dll)
    endif()
    # The release bundle, built afresh from the commit alone by both
    # windows presets (write-bundle.sh), never from this build folder.
    add_custom_target(${plugin}_bundle
      COMMAND bash ${kit}/scripts/write-bundle.sh ${CMAKE_SOURCE_DIR} ${plugin} VERBATIM)
    # The benchmark: the loaded plugin against its unavoidable work.
    add_executable(${plugin}_bench ${kit}/tools/bench/plugin_bench.cpp)
    target_include_directories(${plugin}_bench PRIVATE ${generated})
    target_link_libraries(${plugin}_bench PRIVATE packplug_host packplug_rights)
    target_link_options(${plugin}_bench PRIVATE -static)
    add_dependencies(${plugin}_bench ${plugin})
    packplug_strict(${plugin}_bench)
  endif()

  if(NOT PACKPLUG_TESTS)
    return()
  endif()
  # The plugin's own tests of its behaviour, on every lane.
  if(arg_TESTS)
    packplug_test_program(${plugin}_tests ${arg_TESTS})
    target_link_libraries(${plugin}_tests PRIVATE ${plugin}_code packplug_text_check)
  endif()
  # The behaviour fuzzed natively under the sanitizers (the fuzz presets),
  # from the plugin's own requests and the corpus the runs grow.
  if(PACKPLUG_FUZZ AND NOT WIN32)
    add_executable(${plugin}_fuzzer ${kit}/contract/behaviour_fuzzer.cpp)
    target_link_libraries(${plugin}_fuzzer PRIVATE ${plugin}_code packplug_text_check)
    target_link_options(${plugin}_fuzzer PRIVATE -fsanitize=fuzzer)
    packplug_strict(${plugin}_fuzzer)
    set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${plugin}-fuzz-corpus)
    file(MAKE_DIRECTORY ${corpus})
    set(seeds)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/requests)
      set(seeds ${CMAKE_CURRENT_SOURCE_DIR}/tests/requests)
    endif()
    # A finding's input lands in fuzz-findings/, and the test's output ends
    # with the command that replays it.
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz-findings)
    add_test(NAME ${plugin}_fuzz
             COMMAND bash ${kit}/contract/fuzz_run.sh $<TARGET_FILE:${plugin}_fuzzer>
                     ${CMAKE_BINARY_DIR}/fuzz-findings/${plugin}-
                     -max_total_time=${PACKPLUG_FUZZ_SECONDS} -timeout=10 -rss_limit_mb=2048
                     ${corpus} ${seeds})
    set_tests_properties(${plugin}_fuzz PROPERTIES TIMEOUT ${PACKPLUG_TEST_TIMEOUT})
  endif()
  if(NOT WIN32)
    return()
  endif()
  if(arg_WINDOWS_TESTS)
    packplug_test_program(${plugin}_dll_tests ${arg_WINDOWS_TESTS})
    target_link_libraries(${plugin}_dll_tests PRIVATE ${plugin}_code packplug_host packplug_rights)
    add_dependencies(${plugin}_dll_tests ${plugin})
  endif()
  # The interface's contract, the same for every plugin: exports,
  # description and version resource equal to the identity, BSTR and slot
  # handling, hostile requests, threads, load and unload.
  packplug_test_program(${plugin}_contract_tests ${kit}/contract/contract_test.cpp
                        ${kit}/contract/plugin_dll_test.cpp)
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
    target_sources(${plugin}_contract_tests PRIVATE ${kit}/contract/calling_convention_test.cpp)
  endif()
  target_link_libraries(${plugin}_contract_tests PRIVATE ${plugin}_code packplug_host)
  add_dependencies(${plugin}_contract_tests ${plugin})
  # A short soak here; a longer one is the same program with larger counts.
  add_executable(${plugin}_soak ${kit}/contract/soak.cpp)
  target_include_directories(${plugin}_soak PRIVATE ${generated})
  target_link_libraries(${plugin}_soak PRIVATE packplug_host)
  target_link_options(${plugin}_soak PRIVATE -static)
  add_dependencies(${plugin}_soak ${plugin})
  packplug_strict(${plugin}_soak)
  # The plugin's own requests (tests/requests/*.request) go into the
  # contract tests, the soak and every check.
  set(own_requests)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/requests)
    set(own_requests --requests ${CMAKE_CURRENT_SOURCE_DIR}/tests/requests)
  endif()
  packplug_windows_test(${plugin}_short_soak passed ${plugin}_soak 20000 2000 10 ${own_requests})
  if(own_requests)
    set_property(TEST ${plugin}_contract_tests APPEND PROPERTY ENVIRONMENT
                 PACKPLUG_OWN_REQUESTS=${CMAKE_CURRENT_SOURCE_DIR}/tests/requests)
  endif()
  # plughost's full check, as a host's maker would run it. plughost's exit
  # status and the result file it wrote decide, never printed text.
  add_test(NAME ${plugin}_check
           COMMAND bash ${kit}/scripts/plughost-check.sh ${PACKPLUG_WINE_LAUNCHER}
                   $<TARGET_FILE:plughost> $<TARGET_FILE:${plugin}> --level 3 ${own_requests})
  packplug_uses_wine(${plugin}_check)
  # What a host relies on before it calls anything, read from the image.
  add_test(NAME ${plugin}_static_contract
           COMMAND bash ${kit}/contract/contract_check.sh $<TARGET_FILE:${plugin}>
                   ${CMAKE_SYSTEM_PROCESSOR} ${CMAKE_BINARY_DIR}/${plugin}-identity.sh)
  set_tests_properties(${plugin}_static_contract PROPERTIES TIMEOUT ${PACKPLUG_TEST_TIMEOUT})
  set_tests_properties(${plugin}_contract_tests ${plugin}_static_contract PROPERTIES LABELS contract)
  # Labelled slow too: the quick loop (ctest -LE slow) leaves them for the
  # full run.
  set_tests_properties(${plugin}_short_soak ${plugin}_check PROPERTIES LABELS "contract;slow")
endfunction()
