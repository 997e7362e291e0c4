#!/bin/bash
# The runners of Windows programs (run_windows_program.sh, plughost-check.sh)
# against launchers that stand for Wine failing in each way it does: a start
# that ends at once with Wine's own line and status 1, one that prints
# nothing at all, and a prefix Wine refuses. Each must fail, once, with the
# line "Wine failed to run PROGRAM (status N); Wine said: ..." quoting Wine,
# and never start the program a second time.
#
#   wine_failure_test.sh KIT_DIR
set -u
kit=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# launcher NAME STATUS LINE...: a launcher that counts its starts, prints the
# lines to standard error and exits STATUS, as Wine does when it cannot run
# a program.
launcher() {
  local name=$1 status=$2
  shift 2
  local script=$work/$name/wine
  mkdir -p "$work/$name"
  {
    printf '#!/bin/bash\necho start >>%q\n' "$work/$name/starts"
    local line
    for line in "$@"; do printf 'printf "%%s\\n" %q >&2\n' "$line"; done
    printf 'exit %d\n' "$status"
  } >"$script"
  chmod +x "$script"
  printf '%s\n' "$script"
}

# expect RUNNER_OUTPUT STATUS STARTS_FILE WANTED: the runner failed, said
# WANTED, and started the program once.
expect() {
  local what=$1 output=$2 status=$3 starts=$4 wanted=$5
  local count
  count=$(wc -l <"$starts" 2>/dev/null || echo 0)
  if [ "$status" -eq 0 ] || ! grep -qF -- "$wanted" <<<"$output" || [ "$count" -ne 1 ]; then
    printf 'FAIL %s: wanted a failure saying "%s" after 1 start; got status %s after %s start(s):\n%s\n' \
      "$what" "$wanted" "$status" "$count" "$output"
    failures=$((failures + 1))
  else
    printf 'ok   %s\n' "$what"
  fi
}

cases=(
  "shared|1|Wine said: err:virtual:virtual_alloc_first_teb wine: failed to map the shared user data: c0000018|err:virtual:virtual_alloc_first_teb wine: failed to map the shared user data: c0000018"
  "silent|1|Wine said: nothing|"
  "prefix|1|Wine said: wine: '/tmp/lane/prefix' is not owned by you|wine: '/tmp/lane/prefix' is not owned by you"
)
touch "$work/program.exe" "$work/plughost.exe" "$work/plugin.dll"
for entry in "${cases[@]}"; do
  IFS='|' read -r name status wanted line <<<"$entry"
  if [ -n "$line" ]; then wine=$(launcher "$name" "$status" "$line"); else wine=$(launcher "$name" "$status"); fi
  output=$(bash "$kit/contract/run_windows_program.sh" "$wine" gtest "$work/program.exe" 2>&1)
  expect "run_windows_program.sh, $name" "$output" $? "$work/$name/starts" \
    "Wine failed to run program.exe (status $status); $wanted"
  rm -f "$work/$name/starts"
  output=$(bash "$kit/scripts/plughost-check.sh" "$wine" "$work/plughost.exe" "$work/plugin.dll" \
    --level 1 2>&1)
  expect "plughost-check.sh, $name" "$output" $? "$work/$name/starts" \
    "Wine failed to run plughost.exe (status $status); $wanted"
done
[ "$failures" -eq 0 ]
