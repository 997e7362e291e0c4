#!/bin/bash
# Runs a Windows test program and passes only when it ran to its end. Wine's
# exit status alone cannot be trusted (a crash after a thread started can end
# with status 0), and the plugin a program loads shares its console, so the
# program must also have written its own result into a file made fresh for
# this run, and printed no crash report.
#
#   run_windows_program.sh LAUNCHER RESULT PROGRAM [ARGS...]
#
# RESULT is "gtest" for a GoogleTest program: GoogleTest's own XML result,
# read by gtest_verdict.py with a real XML parser, must report tests and
# neither failures nor errors, and every test that began ("[ RUN      ]")
# ended with "[       OK ]" or "[  SKIPPED ]". The printed "[  PASSED  ]"
# line is not trusted: a test can print it too.
# Any other RESULT is the exact content the program must write into the
# file named by the "--result FILE" it is given last (the soak).
#
# When Wine itself fails (it cannot start the program, or the program ends
# without a word of its own), the line says so, with Wine's own message.
set -u
launcher=$1 summary=$2 program=$3
shift 2
log=$(mktemp)
results=$(mktemp -d)
trap 'rm -rf "$log" "$results"' EXIT
args=("$@")
# Wine sees the machine's root as drive Z:.
case "$(basename "$launcher")" in
  wine*) drive=Z: ;;
  *) drive= ;;
esac
if [ "$summary" = gtest ]; then
  # Last, so that it wins over any --gtest_output among the arguments.
  args+=("--gtest_output=xml:$drive$results/result.xml")
else
  args+=(--result "$drive$results/result")
fi
# A file, not a pipe: wine's background processes may hold a pipe open.
"$launcher" "${args[@]}" >"$log" 2>&1
status=$?
tr -d '\r' <"$log" >"$log.text" && mv "$log.text" "$log"
cat "$log"

problems=()
# shellcheck source=../scripts/wine-failure.sh
. "$(dirname "${BASH_SOURCE[0]}")/../scripts/wine-failure.sh"
if wine_failed=$(packplug_wine_failure "$log" "$status" "$program"); then
  printf 'FAILED: %s\n' "$wine_failed"
  exit 1
fi
[ "$status" -eq 0 ] || problems+=("it exited with status $status")
if grep -qE '^CRASH: |[Uu]nhandled (exception|page fault)' "$log"; then
  problems+=("it crashed")
fi
if [ "$summary" = gtest ]; then
  # GoogleTest's XML read by a real parser, and the log's runs, by a
  # verifier of their own (its tests: kit/tests/contract/gtest_verdict_test.py).
  # GoogleTest writes the file after each run of the tests (the last run's
  # stays); its counts are reserved names no test can overwrite.
  if ! verdict=$(python3 "$(dirname "${BASH_SOURCE[0]}")/gtest_verdict.py" "$results/result.xml" "$log"); then
    [ -n "$verdict" ] || verdict="gtest_verdict.py could not judge its result"
    mapfile -t found <<<"$verdict"
    problems+=("${found[@]}")
  fi
elif [ ! -f "$results/result" ]; then
  problems+=("it wrote no result file")
elif [ "$(tr -d '\r' <"$results/result")" != "$summary" ]; then
  problems+=("its result file says \"$(head -c 200 "$results/result" | tr -d '\r')\", not \"$summary\"")
fi

if [ ${#problems[@]} -ne 0 ]; then
  printf 'FAILED: %s: ' "$(basename "$program")"
  (IFS=';'; printf '%s\n' "${problems[*]}" | sed 's/;/; /g')
  exit 1
fi
