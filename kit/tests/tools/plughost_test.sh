#!/bin/bash
# plughost under Wine, as a plugin author runs it: info and check against the
# plugin (expectations from the identity the build read), action against a
# fixture that replies with its request, check against fixtures that each
# break one rule, and every error with its exit code and message. One run
# takes one group of cases, so that each is a CTest test of its own.
#
#   plughost_test.sh BIN_DIR LAUNCHER PROCESSOR IDENTITY_SH KIT_VERSION SYMBOLS_DIR GROUP
#   plughost_test.sh BIN_DIR LAUNCHER PROCESSOR IDENTITY_SH KIT_VERSION SYMBOLS_DIR \
#                    check EXIT LINE CHECK_ARGUMENTS...
#     BIN_DIR    holds plughost.exe, the sample plugin and the fixtures
#     LAUNCHER   runs a Windows program of that build (scripts/wine64 or wine32)
#     PROCESSOR  x86_64 or i686
#     GROUP      one of the groups below (group_NAME)
#     check      one fixture's check case, from fixtures.cmake: plughost check
#                CHECK_ARGUMENTS must exit EXIT with LINE in its output
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cd "$1" || exit 1
# shellcheck source=/dev/null
. "$4"
plugin=$PLUGIN_FILE
kit_version=$5
symbols=$6
crash_line=$here/../../scripts/crash-line.sh
launcher=$2
if [ "$3" = x86_64 ]; then
  other_architecture="a 32-bit (x86) plugin, and this plughost is 64-bit (x64); use the x86 build of plughost"
else
  other_architecture="a 64-bit (x64) plugin, and this plughost is 32-bit (x86); use the x64 build of plughost"
fi
# shellcheck source=../../scripts/wine-failure.sh
. "$here/../../scripts/wine-failure.sh"
failures=0
# Cases run, so that a group which runs none cannot pass.
cases=0
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# expect EXPECTED_EXIT TEXT_EXPECTED INPUT -- ARGS...: runs plughost with the
# input on standard input; its output is stdout and stderr together.
expect() {
  local expected_exit=$1 expected_text=$2 input=$3
  shift 4
  local output status
  cases=$((cases + 1))
  # Files, not pipes: a wineserver started by the call could hold a pipe
  # open for seconds after plughost ends.
  printf '%s' "$input" >"$scratch/input"
  local started=$SECONDS
  "$launcher" plughost.exe "$@" <"$scratch/input" >"$scratch/output" 2>&1
  status=$?
  output=$(tr -d '\r' <"$scratch/output")
  # plughost never crashes, whatever the file: wine reports a crash in words.
  local wine_failed
  if wine_failed=$(packplug_wine_failure "$scratch/output" "$status" plughost.exe); then
    # Not plughost's verdict: Wine did not run it to a word of its own.
    printf 'FAIL plughost %s <<< "%s"\n  %s\n' "$*" "$input" "$wine_failed"
    failures=$((failures + 1))
  elif [ "$status" != "$expected_exit" ] || ! grep -qF -- "$expected_text" <<<"$output" ||
    grep -qiE 'unhandled (exception|page fault)' <<<"$output"; then
    printf 'FAIL plughost %s <<< "%s"\n  wanted exit %s and "%s", got exit %s:\n%s\n' \
      "$*" "$input" "$expected_exit" "$expected_text" "$status" "$output"
    failures=$((failures + 1))
  else
    printf 'ok   plughost %s  (exit %s, %s s)\n' "$*" "$status" "$((SECONDS - started))"
  fi
}
run() { expect "$1" "$2" "" -- "${@:4}"; }

# The sample plugin, with what its identity says.
group_plugin() {
  run 0 "version      $PLUGIN_VERSION_ITEM" -- info "$plugin"
  run 0 "group code   $PLUGIN_GROUP_CODE" -- info "$plugin"
  run 0 " 0 failed: $plugin meets what a host relies on (level 1, seed " -- check "$plugin"
  run 0 " 0 failed: $plugin meets what a host relies on (level 3, seed 5)" -- check --level 3 --seed 5 "$plugin"
  run 0 "| Action | 4 |" -- bench "$plugin" --seconds 0.2 abc
}

# Action against a fixture that replies with its request.
group_action() {
  run 0 "item 1       héllo wörld" -- action mirror.dll "héllo wörld" second
  run 0 "item 2       second" -- action mirror.dll --window 0x1234 "héllo wörld" second
  run 0 "Action: 1 item" -- action mirror.dll abc
  run 8 "reply:   0000000002x" -- action mirror.dll --raw --request 0000000002x
  run 0 "reply:   00000000010000000003abc" -- action mirror.dll --raw abc
  run 0 "request: 0000000000" -- action mirror.dll --raw
}

group_pack() {
  run 0 "00000000020000000003abc00000000011" -- pack abc 1
  expect 0 "item 2       1" "00000000020000000003abc00000000011" -- unpack
  expect 8 "at byte 10, the length field of item 1 is not ten digits" "0000000002x" -- unpack
  # Standard input is taken exactly: this line break is the item's last byte.
  expect 0 "1 item" $'00000000010000000002a\n' -- unpack
  # A line break that alone makes the list malformed is echo's, and dropped.
  expect 0 "item 2       1" $'00000000020000000003abc00000000011\n' -- unpack
}

group_usage() {
  run 0 "Exit codes:" -- --help
  run 2 "usage:" -- bogus
  run 2 "usage: plughost info" -- info
  run 2 "usage: plughost check" -- check --level 4 "$plugin"
  run 2 "unknown option --bogus" -- action mirror.dll --bogus
  run 0 "  load and unload     100 load-unload cycles" -- check --list
  run 2 "--step: no step is named \"bogus\" (plughost check --list names them)" -- check --step "leaks,bogus" "$plugin"
  run 2 "--level and --step: one or the other" -- check --level 2 --step leaks "$plugin"
  run 2 "--window takes a number, decimal or 0x hex, not \"notanumber\"" -- action mirror.dll --window notanumber
  run 0 "plughost $kit_version" -- --version
}

# Honest text: what the ANSI code page cannot carry, and empty arguments.
group_text() {
  run 2 "argument 1 has 日 (U+65E5) at character 1, which the ANSI code page in force (1252) cannot represent" -- action mirror.dll 日本語
  run 2 "has 😀 (U+1F600) at character 2" -- pack "a😀"
  run 0 "item 1       ???" -- action mirror.dll --lossy 日本語
  run 2 "argument 2 is empty, and an empty item ends a packed list" -- pack abc "" def
  run 0 "00000000010000000003abc" -- pack --allow-empty abc "" def
}

# Files that are no plugin, or cannot be one here: each its exit code and why.
group_load_errors() {
  run 3 "no such file" -- info nothere.dll
  run 4 "not a DLL" -- info plughost.exe
  run 5 "$other_architecture" -- info other_architecture.dll
  run 7 "has no export named Window" -- action missing_window.dll abc
  run 8 "Info's reply is not a well-formed packed list: at byte 26" -- info bad_info.dll
  run 6 "cannot be loaded: its DllMain refused (returned FALSE) (Windows error 1114)" -- info refusing_dllmain.dll
  run 6 "cannot be loaded: a DLL it imports is missing (Windows error 126)" -- info needs_missing.dll
}

# Faults met by action, and a crash line turned into a source line.
group_action_faults() {
  run 10 "plughost: Action did not return within 3 s" -- action --timeout 3 hang_action.dll x
  run 9 "Action crashed: exception 0x" -- action crash_action.dll x
  # That crash line, as a user would paste it, turns into the fixture's
  # function and source line through its symbols.
  cases=$((cases + 1))
  local crash fixture_source wanted
  crash=$("$launcher" plughost.exe action crash_action.dll x 2>&1 | tr -d '\r' | grep -m 1 ' at offset ')
  fixture_source=$here/fixtures/faults/crash_action.cpp
  wanted="Action at ./kit/tests/tools/fixtures/faults/crash_action.cpp:$(grep -n '= request == nullptr ? 0 : 1;' "$fixture_source" | cut -d: -f1)"
  if bash "$crash_line" "$symbols" "$crash" | grep -qF -- "$wanted"; then
    printf 'ok   crash-line: "%s" is %s\n' "$crash" "$wanted"
  else
    printf 'FAIL crash-line: wanted "%s" for "%s", got:\n%s\n' "$wanted" "$crash" \
      "$(bash "$crash_line" "$symbols" "$crash" 2>&1)"
    failures=$((failures + 1))
  fi
  run 8 "plughost: Action's reply is a BSTR whose length counts the terminating NUL" -- action counted_nul.dll x
}

# The plugin's own output is shown as its own, and a run can be replayed.
group_output_replay() {
  run 1 "plugin output: @calling " -- check forge_output.dll
  seeded() {
    "$launcher" plughost.exe check --level 2 --seed "$1" mirror.dll 2>&1 | tr -d '\r' |
      grep -E 'seeded hostile|calls in the order'
  }
  cases=$((cases + 1))
  if [ "$(seeded 11)" = "$(seeded 11)" ] && [ "$(seeded 11)" != "$(seeded 12)" ]; then
    echo "ok   the same seed replays the same calls; another seed makes others"
  else
    echo "FAIL seeded calls do not follow the seed"
    failures=$((failures + 1))
  fi
}

# Results for a CI.
group_results_verdicts() {
  expect 1 "FAIL  Action returned 1, not 0" "" -- check --json "$scratch/r.json" --junit "$scratch/r.xml" action_nonzero.dll
  cases=$((cases + 1))
  if grep -qF '"result": "fail", "text": "Action returned 1, not 0"' "$scratch/r.json" &&
    grep -qF '<failure message="Action returned 1, not 0"/>' "$scratch/r.xml" &&
    grep -qF '"failed": 1, "warnings": 0' "$scratch/r.json"; then
    echo "ok   check --json and --junit name the failed check"
  else
    echo "FAIL check --json and --junit:"
    cat "$scratch/r.json" "$scratch/r.xml"
    failures=$((failures + 1))
  fi
  result_cases verdicts
}
group_results_problems() { result_cases problems; }
# The limits' cases wait limits out, so each is a group of its own and they
# run side by side.
group_results_limits_slow() { result_cases limits_slow; }
group_results_limits_busy() { result_cases limits_busy; }
group_results_limits_step() { result_cases limits_step; }
group_results_limits_run() { result_cases limits_run; }
group_results_limits_hang() { result_cases limits_hang; }

# Result files for every outcome: stale ones put there first must be
# replaced, and both must parse (a real JSON and XML parser), agree with each
# other and with the exit status, and count what the console's summary says.
cat >"$scratch/results.py" <<'PYTHON'
import json, re, sys
import xml.etree.ElementTree as ElementTree

json_path, xml_path, status, output_path, condition = sys.argv[1:6]
d = json.load(open(json_path, encoding="utf-8"))
suite = ElementTree.parse(xml_path).getroot().find("testsuite")
out = open(output_path, encoding="utf-8", errors="replace").read().replace("\r", "")
lines = out.split("\n")
checks = d["checks"]
wrong = []
if d["exit_code"] != int(status):
    wrong.append("exit_code %s, not %s" % (d["exit_code"], status))
for key, result in (("passed", "ok"), ("failed", "fail"), ("warnings", "warn"), ("not_run", "not_run")):
    if d[key] != sum(c["result"] == result for c in checks):
        wrong.append(key + " disagrees with the checks")
if d["complete"] != (d["not_run"] == 0 and d["problem"] is None):
    wrong.append("complete is %s" % d["complete"])
properties = {p.get("name"): p.get("value") for p in suite.iter("property")}
if (len(suite.findall("testcase")) != len(checks) or int(suite.get("failures")) != d["failed"]
        or int(suite.get("skipped")) != d["not_run"] or properties.get("exit_code") != status):
    wrong.append("the JUnit file disagrees with the JSON")
summary = re.compile(r"(\d+) passed, (\d+) failed(?:, (\d+) warnings)?(?:, (\d+) not run)?: .* "
                     r"(meets|does not meet) what a host relies on \((?:level \d|steps .*), seed \d+\)$")
summaries = [m for m in map(summary.match, lines) if m]
if d["problem"] is None:
    numbers = [int(n or 0) for n in summaries[0].groups()[:4]] if len(summaries) == 1 else None
    if numbers != [d["passed"], d["failed"], d["warnings"], d["not_run"]]:
        wrong.append("the console's summary disagrees with the JSON")
    elif (summaries[0].group(5) == "meets") != (int(status) == 0):
        wrong.append("the summary says %s" % summaries[0].group(5))
    if sum(l.startswith("  skip  ") for l in lines) != d["not_run"]:
        wrong.append("the skip lines disagree with not_run")
if not eval(condition):
    wrong.append("not true: " + condition)
if wrong:
    sys.exit("; ".join(wrong))
PYTHON
# results EXIT CONDITION ARGS...: plughost check ARGS with result files; the
# Python CONDITION holds of the JSON (d), its checks and the console (out).
results() {
  local expected_exit=$1 condition=$2
  shift 2
  local status started=$SECONDS verdict
  cases=$((cases + 1))
  printf 'stale' >"$scratch/r.json"
  printf 'stale' >"$scratch/r.xml"
  "$launcher" plughost.exe check --json "$scratch/r.json" --junit "$scratch/r.xml" "$@" \
    </dev/null >"$scratch/output" 2>&1
  status=$?
  if [ "$status" = "$expected_exit" ] &&
    verdict=$(python3 "$scratch/results.py" "$scratch/r.json" "$scratch/r.xml" "$status" \
      "$scratch/output" "$condition" 2>&1); then
    printf 'ok   results of check %s  (exit %s, %s s)\n' "$*" "$status" "$((SECONDS - started))"
  else
    printf 'FAIL results of check %s: wanted exit %s, got %s: %s\n' "$*" "$expected_exit" "$status" \
      "${verdict:-}"
    tr -d '\r' <"$scratch/output" | head -c 4000
    echo
    head -c 2000 "$scratch/r.json"
    echo
    failures=$((failures + 1))
  fi
}
# result_cases GROUP: the cases of the table below in that group.
result_cases() {
  # Plugin text: no line of it on the console, nothing unprintable, nothing long.
  local hostile="len([l for l in lines if l.endswith('(level 1, seed 1)')]) == 1
  and not re.search(r'[\x00-\x08\x0b-\x1f\x7f-\x9f]', out)
  and max(map(len, lines)) < 1000 and max(len(c['text']) for c in checks) < 1000
  and any('version \"01.00.0000\\\\x0A3 passed' in c['text'] for c in checks)"
  # GROUP|EXIT|CONDITION|ARGS, one case a line.
  local table
  table="
problems|4|'not a DLL' in d['problem']|plughost.exe
problems|3|'no such file' in d['problem']|nothere.dll
problems|5|'build of plughost' in d['problem']|other_architecture.dll
problems|6|'cannot be loaded' in d['problem']|needs_missing.dll
problems|2|'--level is 1, 2 or 3' in d['problem']|--level 4 $plugin
problems|2|'which plugin' in d['problem']|--seed 1
verdicts|10|any('did not return within 3 s' in c['text'] for c in checks)|--timeout 3 hang_action.dll
verdicts|9|any('crashed' in c['text'] for c in checks)|--seed 1 crash_action.dll
verdicts|11|any('ended the process' in c['text'] for c in checks)|exit_process.dll
verdicts|0|d['passed'] > 0|--seed 1 $plugin
verdicts|0|d['steps'] == ['load', 'reply', 'unload'] and d['level'] == 2 and {c['step'] for c in checks} == set(d['steps'])|--step unload,reply --seed 1 $plugin
verdicts|1|$(tr '\n' ' ' <<<"$hostile")|--seed 1 hostile_text.dll
limits_slow|10|any(' kept its caller waiting past 5 s, none of the worker' in c['text'] and c['result'] == 'fail' for c in checks)|--seed 1 slow_action.dll
limits_busy|10|any(c['text'].endswith('s of CPU, past the limit of 5 s of CPU') for c in checks)|--seed 1 busy_action.dll
limits_step|10|d['not_run'] >= 1 and any('did not finish within its limit of 20 s (--step-timeout); ended during Action' in c['text'] for c in checks)|--step threads,leaks --seed 1 --step-timeout 20 busy_action.dll
limits_run|10|d['not_run'] >= 1 and any(c['result'] == 'fail' and 'limit of 12 s (--run-timeout)' in c['text'] for c in checks)|--step threads,leaks --seed 1 --run-timeout 12 busy_action.dll
limits_hang|10|d['not_run'] >= 8 and any(c['text'].endswith('not run: a call went past its limit in an earlier step') for c in checks)|--level 3 --seed 1 --timeout 3 hang_action.dll
"
  local group status condition arguments
  while IFS='|' read -r group status condition arguments; do
    # shellcheck disable=SC2086 # the arguments are words
    [ "$group" = "$1" ] && results "$status" "$condition" $arguments
  done <<<"$table"
}

# Odd files: each gets a line of its own and never crashes plughost.
group_odd_files() {
  local odd=odd-files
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
  local pe
  pe=$(od -An -tu4 -j60 -N4 "$plugin" | tr -d ' ')
  bytes "$odd/arm64.dll" $((pe + 4)) 64 aa
  run 5 "arm64.dll: a DLL for ARM64, which no build of plughost can load" -- info "$odd/arm64.dll"
  run 4 "odd-files: a directory, not a DLL" -- info "$odd"
  # A name without an extension is the file loaded, not NAME.dll beside it.
  cp "$plugin" "$odd/noext"
  cp bad_info.dll "$odd/noext.dll"
  run 0 " 0 failed: $odd/noext meets what a host relies on" -- check "$odd/noext"
  # A path of more than 260 characters.
  local deep=$odd
  for _ in 1 2 3 4 5; do deep=$deep/$(printf 'd%.0s' {1..50}); done
  mkdir -p "$deep"
  cp "$plugin" "$deep/"
  run 0 "version      $PLUGIN_VERSION_ITEM" -- info "$deep/$plugin"
  cp "$plugin" "$deep/noext"
  run 0 "version      $PLUGIN_VERSION_ITEM" -- info "$deep/noext"
  rm -rf "$odd"
}

selected=${7:-}
if [ "$selected" = check ]; then
  # One fixture's check case: EXIT LINE CHECK_ARGUMENTS...
  [ $# -ge 10 ] || { echo "plughost_test.sh: check takes EXIT LINE and arguments" >&2; exit 2; }
  run "$8" "$9" -- check "${@:10}"
elif [ -n "$selected" ] && declare -F "group_$selected" >/dev/null; then
  "group_$selected"
else
  echo "plughost_test.sh: no group \"$selected\"; the groups:" \
    "$(declare -F | sed -n 's/^declare -f group_//p' | tr '\n' ' ')" >&2
  exit 2
fi

if [ $failures -ne 0 ] || [ $cases -eq 0 ]; then
  echo "plughost $selected: $failures of $cases case(s) failed"
  exit 1
fi
echo "plughost $selected: all $cases cases passed"
