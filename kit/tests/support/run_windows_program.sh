#!/bin/bash
# Runs a Windows test program and passes only when it ran to its end. Wine's
# exit status alone cannot be trusted (a crash after a thread started can end
# with status 0), so the program must also have printed its final summary and
# no crash report.
#
#   run_windows_program.sh LAUNCHER SUMMARY PROGRAM [ARGS...]
#
# SUMMARY is "gtest" for a GoogleTest program: every run of the tests that
# began ("[==========] Running") ended with "[  PASSED  ]", and none failed.
# Any other SUMMARY is the exact last line the program must print.
set -u
launcher=$1 summary=$2
shift 2
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# A file, not a pipe: wine's background processes may hold a pipe open.
"$launcher" "$@" >"$log" 2>&1
status=$?
tr -d '\r' <"$log" >"$log.text" && mv "$log.text" "$log"
cat "$log"

problems=()
[ "$status" -eq 0 ] || problems+=("it exited with status $status")
if grep -qE '^CRASH: |[Uu]nhandled (exception|page fault)' "$log"; then
  problems+=("it crashed")
fi
if [ "$summary" = gtest ]; then
  began=$(grep -c '^\[==========\] Running ' "$log")
  passed=$(grep -c '^\[  PASSED  \] ' "$log")
  if grep -q '^\[  FAILED  \] ' "$log"; then problems+=("tests failed"); fi
  if [ "$began" -eq 0 ] || [ "$began" -ne "$passed" ]; then
    problems+=("$began test run(s) began but $passed ended with GoogleTest's PASSED summary")
  fi
else
  last=$(grep -v '^[[:space:]]*$' "$log" | tail -n 1)
  [ "$last" = "$summary" ] || problems+=("its last line is \"$last\", not \"$summary\"")
fi

if [ ${#problems[@]} -ne 0 ]; then
  printf 'FAILED: %s: ' "$(basename "$1")"
  (IFS=';'; printf '%s\n' "${problems[*]}" | sed 's/;/; /g')
  exit 1
fi
