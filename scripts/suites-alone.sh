#!/bin/bash
# Runs every GoogleTest suite of every lane's test programs on its own, so no
# test can pass only because another ran first. Expects the lanes built (as
# scripts/test.sh leaves them); the programs are each lane's *_tests.
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.." || exit 1
failures=0
runs=0

# alone LAUNCHER PROGRAM: each suite of the program, filtered alone.
alone() {
  local launcher=$1 program=$2 suite log
  log=$(mktemp)
  for suite in $("$launcher" "$program" --gtest_list_tests | tr -d '\r' | sed -n 's/^\([^ #][^ ]*\)\..*/\1/p'); do
    runs=$((runs + 1))
    if ! bash kit/contract/run_windows_program.sh "$launcher" gtest "$program" \
      --gtest_filter="$suite.*" >"$log" 2>&1; then
      printf 'FAIL %s %s alone:\n' "$program" "$suite"
      tail -n 25 "$log"
      failures=$((failures + 1))
    fi
  done
  rm -f "$log"
}

for lane in native:env native32:qemu-i386 tsan:env; do
  for program in build/"${lane%%:*}"/bin/*_tests; do alone "${lane#*:}" "$program"; done
done
# Each Windows lane through its own Wine prefix and one persistent wineserver.
for lane in windows-x64 windows-x86; do
  launcher=build/$lane/wine-lane/wine
  "$launcher" --start
  for program in build/"$lane"/bin/*_tests.exe; do alone "$launcher" "$program"; done
  "$launcher" --stop
done

if [ $failures -ne 0 ]; then
  echo "suites alone: $failures of $runs failed"
  exit 1
fi
echo "suites alone: all $runs passed"
