# The harness of plughost_test.cmake fails a wrong case: each group wrong_NAME
# of plughost_selftest_cases.cmake, and a fixture check with a wrong exit
# code or line, must fail it, naming the case with FAIL; group right must
# pass it. Takes plughost_test.cmake's first six arguments.
#
#   cmake -P plughost_test_selftest.cmake -- BIN_DIR LAUNCHER PROCESSOR IDENTITY_SH KIT_VERSION SYMBOLS_DIR
cmake_minimum_required(VERSION 3.25)
set(here ${CMAKE_CURRENT_LIST_DIR})
set(arguments)
set(after FALSE)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE 1 ${last})
  if(after)
    list(APPEND arguments "${CMAKE_ARGV${i}}")
  elseif(CMAKE_ARGV${i} STREQUAL "--")
    set(after TRUE)
  endif()
endforeach()
set(ENV{PLUGHOST_TEST_CASES} ${here}/plughost_selftest_cases.cmake)
set(failures 0)
# harness(WANTED_TO_PASS NAME ARGS...): runs the harness, which must pass or fail.
function(harness wanted_to_pass name)
  execute_process(COMMAND ${CMAKE_COMMAND} -P ${here}/plughost_test.cmake -- ${arguments} ${ARGN}
                  OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE status)
  if(wanted_to_pass AND status EQUAL 0 AND output MATCHES "all [0-9]+ cases passed")
    message("ok   the harness passes ${name}")
  elseif(NOT wanted_to_pass AND NOT status EQUAL 0 AND output MATCHES "(^|\n)FAIL [^\n]")
    string(REGEX MATCH "FAIL [^\n]*" said "${output}")
    message("ok   the harness fails ${name}: ${said}")
  else()
    message("FAIL the harness ${name} (exit ${status}):\n${output}")
    math(EXPR failures "${failures} + 1")
    set(failures ${failures} PARENT_SCOPE)
  endif()
endfunction()
harness(TRUE right right)
foreach(group wrong_exit wrong_text wrong_condition wrong_junit wrong_results_exit
              wrong_printed_alone)
  harness(FALSE ${group} ${group})
endforeach()
# A fixture's check case with a wrong exit code, and with a wrong line.
harness(FALSE "a check with a wrong exit code" check 0 "FAIL  Action returned 1, not 0" --level 1 --seed 1 action_nonzero.dll)
harness(FALSE "a check with a wrong line" check 1 "FAIL  Action returned 2, not 0" --level 1 --seed 1 action_nonzero.dll)
# A group that runs no case fails too.
execute_process(COMMAND ${CMAKE_COMMAND} -P ${here}/plughost_test.cmake -- ${arguments} no_such_group
                OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE status)
if(status EQUAL 0)
  message("FAIL a group that ran no case passed:\n${output}")
  math(EXPR failures "${failures} + 1")
else()
  message("ok   a group that runs no case fails")
endif()
if(failures GREATER 0)
  message(FATAL_ERROR "plughost harness: ${failures} self-test case(s) failed")
endif()
message("plughost harness: every wrong case failed it, the right ones passed")
