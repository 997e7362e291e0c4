#!/bin/bash
# Runs every GoogleTest suite of every lane's test programs on its own, so no
# test can pass only because another ran first. Expects the lanes built (as
# scripts/test.sh leaves them).
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
failures=0
runs=0

# alone LAUNCHER PROGRAM: each suite of the program, filtered alone.
alone() {
  local launcher=$1 program=$2 suite log
  log=$(mktemp)
  for suite in $("$launcher" "$program" --gtest_list_tests | tr -d '\r' | sed -n 's/^\([^ #][^ ]*\)\..*/\1/p'); do
    runs=$((runs + 1))
    if ! bash tests/run_windows_program.sh "$launcher" gtest "$program" \
      --gtest_filter="$suite.*" >"$log" 2>&1; then
      printf 'FAIL %s %s alone:\n' "$program" "$suite"
      tail -n 25 "$log"
      failures=$((failures + 1))
    fi
  done
  rm -f "$log"
}

alone env build/native/bin/portable_tests
alone qemu-i386 build/native32/bin/portable_tests
alone env build/tsan/bin/portable_tests
for program in portable_tests contract_tests windows_tests rights_unwinding_tests; do
  alone scripts/wine64 build/windows-x64/bin/$program.exe
done
scripts/wine32 --start
for program in portable_tests contract_tests windows_tests rights_unwinding_tests; do
  alone scripts/wine32 build/windows-x86/bin/$program.exe
done
scripts/wine32 --stop

if [ $failures -ne 0 ]; then
  echo "suites alone: $failures of $runs failed"
  exit 1
fi
echo "suites alone: all $runs passed"
