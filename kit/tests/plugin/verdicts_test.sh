#!/bin/bash
# A plugin's check and soak are decided by what the plugin cannot write.
# The forger leaks on every call and prints plughost's passing summary and
# GoogleTest's from inside the host's process; in the soak it prints the
# soak's passing line and ends the process with status 0. Its check and its
# soak must fail all the same.
#
#   verdicts_test.sh LAUNCHER BIN_DIR
set -u
launcher=$1 bin=$2
kit=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

# refused WHAT REASON COMMAND...: the command must fail, and its own last
# line must give the reason.
refused() {
  local what=$1 reason=$2 status last
  shift 2
  "$@" </dev/null >"$scratch/output" 2>&1
  status=$?
  last=$(tr -d '\r' <"$scratch/output" | grep -v '^[[:space:]]*$' | tail -n 1)
  if [ "$status" -ne 0 ] && grep -qF -- "$reason" <<<"$last"; then
    printf 'ok   %s: refused (exit %s): %s\n' "$what" "$status" "$last"
  else
    printf 'FAIL %s: wanted a failure ending "%s", got exit %s:\n' "$what" "$reason" "$status"
    tail -n 20 "$scratch/output"
    failures=$((failures + 1))
  fi
}

refused "the forger's check" "plughost-check: FAILED: forger.dll: plughost exited with status 1" \
  bash "$kit/scripts/plughost-check.sh" "$launcher" "$bin/plughost.exe" "$bin/forger.dll" --level 3
# What made the old verdict pass: the forged summary among plughost's output.
if tr -d '\r' <"$scratch/output" |
  grep -qE '[0-9]+ passed, 0 failed[^:]*: [^ ]+ meets what a host relies on'; then
  echo "ok   the forger's check printed a passing summary, which decided nothing"
else
  echo "FAIL the forger printed no forged summary through plughost: this test shows nothing"
  failures=$((failures + 1))
fi
refused "the forger's soak" "it wrote no result file" \
  bash "$kit/contract/run_windows_program.sh" "$launcher" passed "$bin/forger_soak.exe" \
  20000 2000 10
# What made the old verdict pass: status 0 and the soak's line printed last.
"$launcher" "$bin/forger_soak.exe" 20000 2000 10 </dev/null >"$scratch/output" 2>&1
status=$?
last=$(tr -d '\r' <"$scratch/output" | grep -v '^[[:space:]]*$' | tail -n 1)
if [ "$status" -eq 0 ] && [ "$last" = "soak: passed" ]; then
  echo "ok   the forger's soak ended with status 0 and \"soak: passed\" last, which decided nothing"
else
  echo "FAIL the forger's soak did not forge its end (status $status, last line \"$last\"): this test shows nothing"
  failures=$((failures + 1))
fi

if [ $failures -ne 0 ]; then
  echo "verdicts: $failures case(s) failed"
  exit 1
fi
echo "verdicts: all cases passed"
