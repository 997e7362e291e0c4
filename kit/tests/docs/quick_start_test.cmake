# The quick start as a document shows it, run as written: every shell block
# between <!-- quick-start --> and <!-- /quick-start --> in DOC, each command
# in turn in one shell, from an empty folder, as a new author on this machine
# would (a HOME and a kit cache of their own). Where the document would give a
# published kit's URL, PACKPLUG_KIT_URL names an archive of this checkout's
# kit instead. A line <!-- quick-start makes: PATH... --> inside the region
# names files the commands before it must have made (relative to the folder
# the quick start starts in).
#
# Passes only when every command exited 0, the run reached its end (a marker
# this script writes after the last command, so a command that ends the
# shell early fails it), and every named file is there, made in a folder that
# was empty before.
#
#   cmake -DDOC=README.md -DREPOSITORY=DIR -DWORK=DIR -P quick_start_test.cmake
foreach(variable DOC REPOSITORY WORK)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "quick start: -D${variable}= is required")
  endif()
endforeach()

# The document's commands, and the files they must make.
# Lines as list elements: the characters a CMake list treats as its own
# (\ ; [ ]) stand in for themselves as placeholders until a line is taken.
file(READ "${DOC}" text)
string(REPLACE "\\" "@backslash@" text "${text}")
string(REPLACE ";" "@semicolon@" text "${text}")
string(REPLACE "[" "@open@" text "${text}")
string(REPLACE "]" "@close@" text "${text}")
string(REPLACE "\n" ";" lines "${text}")
set(region OFF)
set(block OFF)
set(runs "")
set(count 0)
set(made "")
set(pending "")
foreach(line IN LISTS lines)
  string(REPLACE "@semicolon@" ";" line "${line}")
  string(REPLACE "@open@" "[" line "${line}")
  string(REPLACE "@close@" "]" line "${line}")
  string(REPLACE "@backslash@" "\\" line "${line}")
  if(line MATCHES "^<!-- quick-start -->")
    set(region ON)
  elseif(line MATCHES "^<!-- /quick-start -->")
    set(region OFF)
  elseif(NOT region)
    continue()
  elseif(NOT block AND line MATCHES "^<!-- quick-start makes: (.*) -->")
    string(REPLACE " " ";" files "${CMAKE_MATCH_1}")
    list(APPEND made ${files})
  elseif(NOT block AND line MATCHES "^```(sh|bash)$")
    set(block ON)
  elseif(block AND line MATCHES "^```")
    set(block OFF)
  elseif(block)
    # A line ending in a backslash goes on on the next one.
    if(line MATCHES "^(.*)\\\\$")
      string(APPEND pending "${CMAKE_MATCH_1}")
      continue()
    endif()
    string(APPEND pending "${line}")
    string(STRIP "${pending}" command)
    set(pending "")
    if(command STREQUAL "" OR command MATCHES "^#")
      continue()
    endif()
    # Each command as a shell word of its own, quoted as the shell reads it.
    string(REPLACE "'" "'\\''" quoted "${command}")
    string(APPEND runs "run '${quoted}'\n")
    math(EXPR count "${count} + 1")
  endif()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "quick start: ${DOC} has no shell block between <!-- quick-start --> and <!-- /quick-start -->")
endif()

# The kit as a release archive, from this checkout: its commit with the work
# tree's changes to tracked files (git stash create makes that commit without
# touching the tree or any reference), so the kit tested is the one at hand.
file(REMOVE_RECURSE "${WORK}")
set(start "${WORK}/start")
set(home "${WORK}/home")
file(MAKE_DIRECTORY "${start}" "${home}")
execute_process(COMMAND git -C "${REPOSITORY}" stash create OUTPUT_VARIABLE commit
                OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "quick start: ${REPOSITORY} is not a git checkout")
endif()
if(commit STREQUAL "")
  set(commit HEAD)
endif()
set(archive "${WORK}/releases/packplug-kit-0.0.0.tar.gz")
execute_process(COMMAND bash "${REPOSITORY}/kit/scripts/kit-archive.sh" "${commit}" 0.0.0 "${archive}"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT EXISTS "${archive}")
  message(FATAL_ERROR "quick start: kit-archive.sh made no archive of ${commit} (${status})")
endif()

# The shell that runs them: each command as written, its exit status
# checked, then the marker that the end was reached.
set(script "${WORK}/quick-start.sh")
set(completed "${WORK}/completed")
file(WRITE "${script}" "set -o pipefail\ncd '${start}' || exit 1\n"
     "run() {\n  echo \"quick start \$ \$1\"\n  eval \"\$1\"\n  local status=\$?\n"
     "  if [ \$status != 0 ]; then\n"
     "    echo \"quick start: FAILED: the document's command exited \$status: \$1\" >&2\n"
     "    exit 1\n  fi\n}\n")
file(APPEND "${script}" "${runs}")
file(APPEND "${script}" "echo ${count} >'${completed}'\n")

# A new author's shell: their own HOME and kit cache, in a folder that is
# no part of this checkout (git looks no further up than WORK); the
# machine's set-up (the private Wines) stays where it is, since making it
# again is the set-up script's own test.
if(DEFINED ENV{PACKPLUG_WINE_HOME})
  set(wine_home "$ENV{PACKPLUG_WINE_HOME}")
elseif(DEFINED ENV{XDG_CACHE_HOME})
  set(wine_home "$ENV{XDG_CACHE_HOME}/packplug-wine")
else()
  set(wine_home "$ENV{HOME}/.cache/packplug-wine")
endif()
message(STATUS "quick start: ${count} commands from ${DOC}, in ${start}")
execute_process(
  COMMAND
    ${CMAKE_COMMAND} -E env --unset=XDG_CACHE_HOME --unset=PACKPLUG_KIT_MIRROR
    --unset=PACKPLUG_WINE_LANE --unset=PACKPLUG_WINEPREFIX --unset=PACKPLUG_DEVELOPMENT_BUNDLE
    --unset=PACKPLUG_SIGN_CERT --unset=PACKPLUG_SIGN_KEY --unset=CMAKE_BUILD_PARALLEL_LEVEL
    "HOME=${home}" "GIT_CEILING_DIRECTORIES=${WORK}" "PACKPLUG_KIT_CACHE=${home}/.cache/packplug" "PACKPLUG_WINE_HOME=${wine_home}"
    "PACKPLUG_KIT_URL=file://${archive}" bash "${script}"
  RESULT_VARIABLE status)

set(problems "")
if(NOT status EQUAL 0)
  list(APPEND problems "the commands' shell ended with ${status}")
endif()
if(NOT EXISTS "${completed}")
  list(APPEND problems "the run did not reach the document's last command")
else()
  file(READ "${completed}" reached)
  string(STRIP "${reached}" reached)
  if(NOT reached STREQUAL count)
    list(APPEND problems "the run's end marker counts ${reached} commands, not ${count}")
  endif()
endif()
foreach(file IN LISTS made)
  if(NOT EXISTS "${start}/${file}")
    list(APPEND problems "no ${file} was made")
  endif()
endforeach()
if(problems)
  list(JOIN problems "; " problems)
  message(FATAL_ERROR "quick start of ${DOC}: FAILED: ${problems}")
endif()
list(LENGTH made files)
message(STATUS "quick start of ${DOC}: passed: ${count} commands, each exit status 0, and ${files} files made")
