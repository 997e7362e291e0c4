#!/bin/bash
# plughost under Wine, as a plugin author runs it: info and check against the
# plugin (expectations from the identity the build read), action against a
# fixture that replies with its request, check against fixtures that each
# break one rule, and every error with its exit code and message.
#
#   plughost_test.sh BIN_DIR LAUNCHER PROCESSOR
#     BIN_DIR    holds plughost.exe, the plugin and the fixtures
#     LAUNCHER   runs a Windows program of that build (scripts/wine64 or wine32)
#     PROCESSOR  x86_64 or i686
set -u
cd "$1"
# shellcheck source=/dev/null
. ../identity.sh
plugin=$PLUGIN_FILE
launcher=$2
if [ "$3" = x86_64 ]; then
  other_architecture="a 32-bit (x86) plugin, and this plughost is 64-bit (x64); use the x86 build of plughost"
else
  other_architecture="a 64-bit (x64) plugin, and this plughost is 32-bit (x86); use the x64 build of plughost"
fi
failures=0

# expect EXPECTED_EXIT TEXT_EXPECTED INPUT -- ARGS...: runs plughost with the
# input on standard input; its output is stdout and stderr together.
expect() {
  local expected_exit=$1 expected_text=$2 input=$3
  shift 4
  local output status
  output=$(printf '%s' "$input" | "$launcher" plughost.exe "$@" 2>&1 | tr -d '\r'
    exit "${PIPESTATUS[1]}")
  status=$?
  # plughost never crashes, whatever the file: wine reports a crash in words.
  if [ "$status" != "$expected_exit" ] || ! grep -qF -- "$expected_text" <<<"$output" ||
    grep -qiE 'unhandled (exception|page fault)' <<<"$output"; then
    printf 'FAIL plughost %s <<< "%s"\n  wanted exit %s and "%s", got exit %s:\n%s\n' \
      "$*" "$input" "$expected_exit" "$expected_text" "$status" "$output"
    failures=$((failures + 1))
  else
    printf 'ok   plughost %s  (exit %s)\n' "$*" "$status"
  fi
}
run() { expect "$1" "$2" "" -- "${@:4}"; }

run 0 "version      $PLUGIN_VERSION_ITEM" -- info "$plugin"
run 0 "group code   $PLUGIN_GROUP_CODE" -- info "$plugin"
run 0 "PASS: $plugin meets what a host relies on (12 checks)" -- check "$plugin"
run 0 "argument     héllo wörld" -- action mirror.dll "héllo wörld" second
run 0 "admin flag   second" -- action mirror.dll --window 0x1234 "héllo wörld" second
run 0 "reply:   00000000010000000003abc" -- action mirror.dll --raw abc
run 0 "request: 0000000000" -- action mirror.dll --raw
run 0 "00000000020000000003abc00000000011" -- pack abc 1
run 0 "Exit codes:" -- --help
run 1 "FAIL  export Window is missing" -- check missing_window.dll
run 1 "FAIL  OnLoad and OnUnload are at different addresses" -- check split_unload.dll
run 1 "FAIL  Info's reply is not a well-formed packed list: at byte 26, the text ends after 1 of 7 items" -- check bad_info.dll
run 2 "usage:" -- bogus
run 2 "usage:" -- info
run 3 "no such file" -- info nothere.dll
run 4 "not a DLL" -- info plughost.exe
run 5 "$other_architecture" -- info other_architecture.dll
run 7 "has no export named Window" -- action missing_window.dll abc
run 8 "Info's reply is not a well-formed packed list: at byte 26" -- info bad_info.dll

expect 0 "item 2       1" "00000000020000000003abc00000000011" -- unpack
expect 8 "at byte 10, the length field of item 1 is not ten digits" "0000000002x" -- unpack
# Standard input is taken exactly: this line break is the item's last byte.
expect 0 "1 items" $'00000000010000000002a\n' -- unpack
# A line break that alone makes the list malformed is echo's, and dropped.
expect 0 "item 2       1" $'00000000020000000003abc00000000011\n' -- unpack

# Odd files: each gets a line of its own and never crashes plughost.
odd=odd-files
rm -rf "$odd"
mkdir -p "$odd"
# bytes FILE OFFSET HEX...: writes the bytes into the file at the offset.
bytes() {
  local file=$1 offset=$2
  shift 2
  printf "$(printf '\\x%s' "$@")" | dd of="$file" bs=1 seek="$offset" conv=notrunc status=none
}
# A DOS header pointing at a PE signature in the file's last four bytes, so
# the file header after it lies past the end.
head -c 4096 /dev/zero >"$odd/crafted.dll"
bytes "$odd/crafted.dll" 0 4d 5a
bytes "$odd/crafted.dll" 60 fc 0f 00 00
bytes "$odd/crafted.dll" 4092 50 45 00 00
run 4 "crafted.dll: not a DLL (its PE header runs past the end of the file)" -- info "$odd/crafted.dll"
# The headers of a good DLL without the sections they describe.
head -c 1024 "$plugin" >"$odd/truncated.dll"
run 4 "truncated.dll: not a valid DLL image: damaged or truncated" -- info "$odd/truncated.dll"
# A good DLL marked for a third architecture.
cp "$plugin" "$odd/arm64.dll"
pe=$(od -An -tu4 -j60 -N4 "$plugin" | tr -d ' ')
bytes "$odd/arm64.dll" $((pe + 4)) 64 aa
run 5 "arm64.dll: a DLL for ARM64, which no build of plughost can load" -- info "$odd/arm64.dll"
run 4 "odd-files: a directory, not a DLL" -- info "$odd"
run 6 "cannot be loaded: its DllMain refused (returned FALSE) (Windows error 1114)" -- info refusing_dllmain.dll
run 6 "cannot be loaded: a DLL it imports is missing (Windows error 126)" -- info needs_missing.dll
# A name without an extension is the file loaded, not NAME.dll beside it.
cp "$plugin" "$odd/noext"
cp bad_info.dll "$odd/noext.dll"
run 0 "PASS: $odd/noext meets what a host relies on" -- check "$odd/noext"
# A path of more than 260 characters.
deep=$odd
for _ in 1 2 3 4 5; do deep=$deep/$(printf 'd%.0s' {1..50}); done
mkdir -p "$deep"
cp "$plugin" "$deep/"
run 0 "version      $PLUGIN_VERSION_ITEM" -- info "$deep/$plugin"
rm -rf "$odd"

if [ $failures -ne 0 ]; then
  echo "plughost: $failures case(s) failed"
  exit 1
fi
echo "plughost: all cases passed"
