#!/bin/bash
# plughost under wine64, as a plugin author runs it: each command against
# pellomark.dll, check against fixtures that each break one rule, and every
# error with its exit code and message.
#
#   plughost_test.sh BIN_DIR     (plughost.exe, pellomark.dll and the fixtures)
set -u
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$1"
failures=0

# expect EXPECTED_EXIT TEXT_EXPECTED INPUT -- ARGS...: runs plughost with the
# input on standard input; its output is stdout and stderr together.
expect() {
  local expected_exit=$1 expected_text=$2 input=$3
  shift 4
  local output status
  output=$(printf '%s' "$input" | "$root/scripts/wine64" plughost.exe "$@" 2>&1 | tr -d '\r'
    exit "${PIPESTATUS[1]}")
  status=$?
  if [ "$status" != "$expected_exit" ] || ! grep -qF -- "$expected_text" <<<"$output"; then
    printf 'FAIL plughost %s <<< "%s"\n  wanted exit %s and "%s", got exit %s:\n%s\n' \
      "$*" "$input" "$expected_exit" "$expected_text" "$status" "$output"
    failures=$((failures + 1))
  else
    printf 'ok   plughost %s  (exit %s)\n' "$*" "$status"
  fi
}
run() { expect "$1" "$2" "" -- "${@:4}"; }

run 0 "version      01.00.0000" -- info pellomark.dll
run 0 "group code   000000-000000-000000-000000" -- info pellomark.dll
run 0 "argument     héllo wörld" -- action pellomark.dll "héllo wörld" second
run 0 "admin flag   1" -- action pellomark.dll --window 0x1234 abc
run 0 "reply:   00000000020000000003abc00000000011" -- action pellomark.dll --raw abc
run 0 "request: 0000000000" -- action pellomark.dll --raw
run 0 "PASS: pellomark.dll meets what a host relies on (12 checks)" -- check pellomark.dll
run 0 "00000000020000000003abc00000000011" -- pack abc 1
run 0 "Exit codes:" -- --help
run 1 "FAIL  export Window is missing" -- check missing_window.dll
run 1 "FAIL  OnLoad and OnUnload are at different addresses" -- check split_unload.dll
run 1 "FAIL  Info's reply is not a well-formed packed list: at byte 26, the text ends after 1 of 7 items" -- check bad_info.dll
run 2 "usage:" -- bogus
run 2 "usage:" -- info
run 3 "no such file" -- info nothere.dll
run 4 "not a DLL" -- info plughost.exe
run 5 "a 32-bit (x86) plugin, and this plughost is 64-bit (x64); use the x86 build of plughost" -- info other_architecture.dll
run 7 "has no export named Window" -- action missing_window.dll abc
run 8 "Info's reply is not a well-formed packed list: at byte 26" -- info bad_info.dll

expect 0 "item 2       1" "00000000020000000003abc00000000011" -- unpack
expect 8 "at byte 10, the length field of item 1 is not ten digits" "0000000002x" -- unpack

if [ $failures -ne 0 ]; then
  echo "plughost: $failures case(s) failed"
  exit 1
fi
echo "plughost: all cases passed"
