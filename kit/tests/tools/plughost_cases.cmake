# plughost's cases, one a line, by group (each group is a CTest test,
# plughost_GROUP); plughost_test.cmake runs the selected group's and says
# what each kind means:
#   plughost_case(run GROUP EXIT TEXT ARGS...)
#   plughost_case(input GROUP EXIT TEXT INPUT ARGS...)
#   plughost_case(results GROUP EXIT CONDITION|CONDITION... ARGS...)
#   plughost_case(procedure GROUP NAME)
# ${plugin} is the sample plugin, as its identity (${PLUGIN_...}) says.

# The sample plugin, with what its identity says.
plughost_case(run plugin 0 "version      ${PLUGIN_VERSION_ITEM}" info ${plugin})
plughost_case(run plugin 0 "group code   ${PLUGIN_GROUP_CODE}" info ${plugin})
plughost_case(results plugin 0 "prints= 0 failed: ${plugin} meets what a host relies on (level 1, seed |failed-count=0" ${plugin})
plughost_case(results plugin 0 "prints= 0 failed: ${plugin} meets what a host relies on (level 3, seed 5)|failed-count=0|level=3" --level 3 --seed 5 ${plugin})
plughost_case(run plugin 0 "| Action | 4 |" bench ${plugin} --seconds 0.2 abc)

# Action against a fixture that replies with its request.
plughost_case(run action 0 "item 1       héllo wörld" action mirror.dll "héllo wörld" second)
plughost_case(run action 0 "item 2       second" action mirror.dll --window 0x1234 "héllo wörld" second)
plughost_case(run action 0 "Action: 1 item" action mirror.dll abc)
plughost_case(run action 8 "reply:   0000000002x" action mirror.dll --raw --request 0000000002x)
plughost_case(run action 0 "reply:   00000000010000000003abc" action mirror.dll --raw abc)
plughost_case(run action 0 "request: 0000000000" action mirror.dll --raw)

plughost_case(run pack 0 "00000000020000000003abc00000000011" pack abc 1)
plughost_case(input pack 0 "item 2       1" "00000000020000000003abc00000000011" unpack)
plughost_case(input pack 8 "at byte 10, the length field of item 1 is not ten digits" "0000000002x" unpack)
# Standard input is taken exactly: this line break is the item's last byte.
plughost_case(input pack 0 "1 item" "00000000010000000002a\n" unpack)
# A line break that alone makes the list malformed is echo's, and dropped.
plughost_case(input pack 0 "item 2       1" "00000000020000000003abc00000000011\n" unpack)

plughost_case(run usage 0 "Exit codes:" --help)
plughost_case(run usage 2 "usage:" bogus)
plughost_case(run usage 2 "usage: plughost info" info)
plughost_case(run usage 2 "usage: plughost check" check --level 4 ${plugin})
plughost_case(run usage 2 "unknown option --bogus" action mirror.dll --bogus)
plughost_case(run usage 0 "  load and unload     100 load-unload cycles" check --list)
plughost_case(run usage 2 "--step: no step is named \"bogus\" (plughost check --list names them)" check --step "leaks,bogus" ${plugin})
plughost_case(run usage 2 "--level and --step: one or the other" check --level 2 --step leaks ${plugin})
plughost_case(run usage 2 "--window takes a number, decimal or 0x hex, not \"notanumber\"" action mirror.dll --window notanumber)
plughost_case(run usage 0 "plughost ${kit_version}" --version)

# Honest text: what the ANSI code page cannot carry, and empty arguments.
plughost_case(run text 2 "argument 1 has 日 (U+65E5) at character 1, which the ANSI code page in force (1252) cannot represent" action mirror.dll 日本語)
plughost_case(run text 2 "has 😀 (U+1F600) at character 2" pack "a😀")
plughost_case(run text 0 "item 1       ???" action mirror.dll --lossy 日本語)
plughost_case(run text 2 "argument 2 is empty, and an empty item ends a packed list" pack abc "" def)
plughost_case(run text 0 "00000000010000000003abc" pack --allow-empty abc "" def)

# Files that are no plugin, or cannot be one here: each its exit code and why.
plughost_case(run load_errors 3 "no such file" info nothere.dll)
plughost_case(run load_errors 4 "not a DLL" info plughost.exe)
plughost_case(run load_errors 5 "${other_architecture}" info other_architecture.dll)
plughost_case(run load_errors 7 "has no export named Window" action missing_window.dll abc)
plughost_case(run load_errors 8 "Info's reply is not a well-formed packed list: at byte 26" info bad_info.dll)
plughost_case(run load_errors 6 "cannot be loaded: its DllMain refused (returned FALSE) (Windows error 1114)" info refusing_dllmain.dll)
plughost_case(run load_errors 6 "cannot be loaded: a DLL it imports is missing (Windows error 126)" info needs_missing.dll)

# Faults met by action, and a crash line turned into a source line.
plughost_case(run action_faults 10 "plughost: Action did not return within 3 s" action --timeout 3 hang_action.dll x)
plughost_case(run action_faults 9 "Action crashed: exception 0x" action crash_action.dll x)
plughost_case(procedure action_faults crash_line)
plughost_case(run action_faults 8 "plughost: Action's reply is a BSTR whose length counts the terminating NUL" action counted_nul.dll x)

# The plugin's own output is shown as its own, and a run can be replayed.
plughost_case(results output_replay 1 "prints=plugin output: @calling |failed=the reply to a request is not a well-formed packed list" forge_output.dll)
plughost_case(procedure output_replay seeded_replay)

# Result files for every outcome: made stale first, they must be replaced,
# parse, agree with each other and with the exit status, and count what the
# console's summary says.
plughost_case(results results_verdicts 1 "failed=Action returned 1, not 0|junit-failure=Action returned 1, not 0|failed-count=1|warnings-count=0" action_nonzero.dll)
plughost_case(results results_verdicts 10 "check=did not return within 3 s" --timeout 3 hang_action.dll)
plughost_case(results results_verdicts 9 "check=crashed" --seed 1 crash_action.dll)
plughost_case(results results_verdicts 11 "check=ended the process" exit_process.dll)
plughost_case(results results_verdicts 0 "passed-over=0" --seed 1 ${plugin})
plughost_case(results results_verdicts 0 "steps=load,reply,unload|level=2|steps-checked" --step unload,reply --seed 1 ${plugin})
# Plugin text: no line of it on the console, nothing unprintable, nothing long.
plughost_case(results results_verdicts 1 "plain-console|check=version \"01.00.0000\\x0A3 passed" --seed 1 hostile_text.dll)
plughost_case(results results_problems 4 "problem=not a DLL" plughost.exe)
plughost_case(results results_problems 3 "problem=no such file" nothere.dll)
plughost_case(results results_problems 5 "problem=build of plughost" other_architecture.dll)
plughost_case(results results_problems 6 "problem=cannot be loaded" needs_missing.dll)
plughost_case(results results_problems 2 "problem=--level is 1, 2 or 3" --level 4 ${plugin})
plughost_case(results results_problems 2 "problem=which plugin" --seed 1)
# The limits' cases wait limits out, so each is a group of its own and they
# run side by side.
plughost_case(results results_limits_slow 10 "failed= kept its caller waiting past 5 s, none of the worker" --seed 1 slow_action.dll)
plughost_case(results results_limits_busy 10 "ends=s of CPU, past the limit of 5 s of CPU" --seed 1 busy_action.dll)
plughost_case(results results_limits_step 10 "not-run-at-least=1|check=did not finish within its limit of 20 s (--step-timeout); ended during Action" --step threads,leaks --seed 1 --step-timeout 20 busy_action.dll)
plughost_case(results results_limits_run 10 "not-run-at-least=1|failed=limit of 12 s (--run-timeout)" --step threads,leaks --seed 1 --run-timeout 12 busy_action.dll)
plughost_case(results results_limits_hang 10 "not-run-at-least=8|ends=not run: a call went past its limit in an earlier step" --level 3 --seed 1 --timeout 3 hang_action.dll)

# Odd files (made by the harness in odd-files/): each gets a line of its own
# and never crashes plughost.
plughost_case(run odd_files 4 "crafted.dll: not a DLL (its PE header runs past the end of the file)" info odd-files/crafted.dll)
plughost_case(run odd_files 4 "truncated.dll: not a valid DLL image: damaged or truncated" info odd-files/truncated.dll)
plughost_case(run odd_files 5 "arm64.dll: a DLL for ARM64, which no build of plughost can load" info odd-files/arm64.dll)
plughost_case(run odd_files 4 "odd-files: a directory, not a DLL" info odd-files)
# A name without an extension is the file loaded, not NAME.dll beside it.
plughost_case(results odd_files 0 "prints= 0 failed: odd-files/noext meets what a host relies on|failed-count=0" odd-files/noext)
# A path of more than 260 characters.
plughost_case(run odd_files 0 "version      ${PLUGIN_VERSION_ITEM}" info ${deep}/${plugin})
plughost_case(run odd_files 0 "version      ${PLUGIN_VERSION_ITEM}" info ${deep}/noext)
