# The docs' tables against plughost's own: every block
#   <!-- table: NAME -->
#   ...
#   <!-- /table -->
# in the docs given must hold exactly the lines `plughost_reference NAME`
# prints. Fails naming the doc and the block that differ.
#
#   cmake -DREFERENCE=plughost_reference -DDOCS="a.md;dir/*.md" -P reference_tables.cmake
#   ... -DEXPECT_STALE=NAME: passes only when the block NAME is found stale
#       (the comparer's own test, on a fixture doc).
cmake_minimum_required(VERSION 3.25)
if(NOT REFERENCE OR NOT DOCS)
  message(FATAL_ERROR "usage: cmake -DREFERENCE=PROGRAM -DDOCS=GLOBS -P reference_tables.cmake")
endif()

set(docs)
foreach(pattern IN LISTS DOCS)
  file(GLOB matched ${pattern})
  list(APPEND docs ${matched})
endforeach()
list(REMOVE_DUPLICATES docs)

# Each block's text is compared whole with the program's output, as text
# (never as a CMake list, whose ";" and "\" would not survive).
set(stale)
set(stale_names)
set(blocks 0)
set(open_mark "<!-- table: ")
set(close_mark "<!-- /table -->")
foreach(doc IN LISTS docs)
  file(READ ${doc} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  while(TRUE)
    string(FIND "${text}" "${open_mark}" at)
    if(at EQUAL -1)
      break()
    endif()
    # The line it is on, for the message.
    string(SUBSTRING "${text}" 0 ${at} before)
    string(REGEX MATCHALL "\n" breaks "${before}")
    list(LENGTH breaks line)
    math(EXPR line "${line} + 1")
    string(SUBSTRING "${text}" ${at} -1 text)
    string(FIND "${text}" " -->\n" name_end)
    string(LENGTH "${open_mark}" open_length)
    math(EXPR name_length "${name_end} - ${open_length}")
    string(SUBSTRING "${text}" ${open_length} ${name_length} name)
    math(EXPR body_start "${name_end} + 5")
    string(SUBSTRING "${text}" ${body_start} -1 text)
    string(FIND "${text}" "${close_mark}" body_end)
    if(name_end EQUAL -1 OR body_end EQUAL -1)
      message(FATAL_ERROR "${doc}:${line}: a table block without its end (${close_mark})")
    endif()
    string(SUBSTRING "${text}" 0 ${body_end} block)
    string(SUBSTRING "${text}" ${body_end} -1 text)
    math(EXPR blocks "${blocks} + 1")
    execute_process(COMMAND ${REFERENCE} ${name} OUTPUT_VARIABLE expected RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${doc}:${line}: no table is named \"${name}\"")
    endif()
    if(NOT block STREQUAL expected)
      list(APPEND stale "${doc}:${line}: the table \"${name}\" differs from `plughost_reference ${name}`")
      list(APPEND stale_names ${name})
    endif()
  endwhile()
endforeach()

if(EXPECT_STALE)
  if(NOT EXPECT_STALE IN_LIST stale_names)
    message(FATAL_ERROR "the stale table \"${EXPECT_STALE}\" was not found stale in ${docs}")
  endif()
  message(STATUS "found stale, as it is: ${stale}")
  return()
endif()
if(stale)
  list(JOIN stale "\n" lines)
  message(FATAL_ERROR "${lines}")
endif()
list(LENGTH docs count)
message(STATUS "${blocks} tables in ${count} docs agree with plughost_reference")
