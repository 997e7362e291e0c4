# The quick start's test against small documents whose verdict is known: a
# document whose commands all work and make their files passes; one with a
# failing command (alone, or first in an && list), a command that ends the
# shell early with status 0, a file that was not made, or no quick start at
# all fails.
#
#   cmake -DREPOSITORY=DIR -DWORK=DIR -P quick_start_harness_test.cmake
set(fence "```")
# Each case's document; semicolons and brackets in a command must reach the
# shell as written.
set(document_passes "<!-- quick-start -->\n${fence}sh\nmkdir made \\\n  && echo 'a; [b]' >made/file\ncd made\n${fence}\n<!-- quick-start makes: made/file -->\n<!-- /quick-start -->\n")
set(document_failing "<!-- quick-start -->\n${fence}sh\ntrue\nfalse\n${fence}\n<!-- /quick-start -->\n")
set(document_failing_first_of_and "<!-- quick-start -->\n${fence}sh\nfalse && true\n${fence}\n<!-- /quick-start -->\n")
set(document_failing_in_pipe "<!-- quick-start -->\n${fence}sh\nfalse | cat\n${fence}\n<!-- /quick-start -->\n")
set(document_ended_early "<!-- quick-start -->\n${fence}sh\nexit 0\ntrue\n${fence}\n<!-- /quick-start -->\n")
set(document_file_not_made "<!-- quick-start -->\n${fence}sh\ntrue\n${fence}\n<!-- quick-start makes: missing -->\n<!-- /quick-start -->\n")
set(document_no_quick_start "${fence}sh\ntrue\n${fence}\n")
set(failures "")
foreach(case passes failing failing_first_of_and failing_in_pipe ended_early file_not_made
             no_quick_start)
  file(WRITE "${WORK}/${case}.md" "${document_${case}}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DDOC=${WORK}/${case}.md -DREPOSITORY=${REPOSITORY}
            -DWORK=${WORK}/${case} -P ${CMAKE_CURRENT_LIST_DIR}/quick_start_test.cmake
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(case STREQUAL "passes")
    set(written "")
    if(EXISTS "${WORK}/${case}/start/made/file")
      file(READ "${WORK}/${case}/start/made/file" written)
    endif()
    if(NOT status EQUAL 0 OR NOT written STREQUAL "a; [b]\n")
      string(APPEND failures "a working document failed (${status}, made \"${written}\"):\n${output}")
    endif()
  elseif(status EQUAL 0)
    string(APPEND failures "${case}: passed:\n${output}\n")
  else()
    message(STATUS "refused, as it should be: ${case}")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
