# plughost's command line under Wine, where the harness's groups do not go:
# result files named on a refused command line leave no earlier run's file
# behind, a result file named twice is refused with neither left, and
# --in-process makes the calls in plughost's own process (what a debugger
# needs), with the same exit codes. Each case requires its exit status, and
# the absence or freshness of the files.
#
#   cmake -DLAUNCHER=... -DBIN=... -P command_line_cases.cmake
# Its files are in a folder of BIN's, named as plughost sees them: relative.
cmake_minimum_required(VERSION 3.25)
set(failures 0)
set(SCRATCH ${BIN}/plughost_command_line)
set(here plughost_command_line)
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})

# run(EXIT WANTED_TEXT ARGS...): plughost ARGS must exit EXIT (and, when
# WANTED_TEXT is not "-", print it).
function(run wanted_exit wanted_text)
  execute_process(COMMAND ${LAUNCHER} ${BIN}/plughost.exe ${ARGN} WORKING_DIRECTORY ${BIN}
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output
                  TIMEOUT 120)
  if(NOT status STREQUAL wanted_exit OR (NOT wanted_text STREQUAL "-" AND
                                         NOT output MATCHES "${wanted_text}"))
    message("FAIL plughost ${ARGN}: wanted exit ${wanted_exit} and \"${wanted_text}\", got "
            "${status}:\n${output}")
    math(EXPR failures "${failures} + 1")
    set(failures ${failures} PARENT_SCOPE)
  else()
    message("ok   plughost ${ARGN} (exit ${status})")
  endif()
endfunction()

function(expect_gone file)
  if(EXISTS ${file})
    message("FAIL ${file} survived")
    math(EXPR failures "${failures} + 1")
    set(failures ${failures} PARENT_SCOPE)
  endif()
endfunction()

# An earlier run's passing file, then command lines refused before and after
# the option that names it.
foreach(refused "--bogus" "--level;9")
  file(WRITE ${SCRATCH}/r.json "{\"exit_code\": 0}\n")
  run(2 "usage: plughost check" check ${refused} --json ${here}/r.json kitsample.dll)
  expect_gone(${SCRATCH}/r.json)
endforeach()
file(WRITE ${SCRATCH}/a.json "old\n")
file(WRITE ${SCRATCH}/b.json "old\n")
run(2 "--json is given twice" check --json ${here}/a.json --json ${here}/b.json kitsample.dll)
expect_gone(${SCRATCH}/a.json)
expect_gone(${SCRATCH}/b.json)
# A refusal after the file is named writes it fresh, saying so.
file(WRITE ${SCRATCH}/r.json "old\n")
run(2 "-" check --json ${here}/r.json --level 9 kitsample.dll)
file(READ ${SCRATCH}/r.json written)
if(NOT written MATCHES "\"exit_code\": 2")
  message("FAIL the refused run's r.json does not say so:\n${written}")
  math(EXPR failures "${failures} + 1")
endif()

# The calls in plughost's own process.
run(0 "item 1       hello" action --in-process mirror.dll hello)
run(0 "Info: 7 items" info --in-process kitsample.dll)
run(9 "Action crashed: exception 0x" action --in-process crash_action.dll x)
# The worker's entry is no command of a person's.
run(2 "usage: plughost" --worker-process 1 2 3 info kitsample.dll)

file(REMOVE_RECURSE ${SCRATCH})
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} case(s) failed")
endif()
