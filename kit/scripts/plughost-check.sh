#!/bin/bash
# Runs `plughost check` on a plugin and passes only on plughost's own
# verdict: its exit status 0 and the JSON result it wrote into a file made
# fresh for this run, which must record a complete run at the level asked
# for with nothing failed and nothing left unrun. Nothing printed decides,
# since the plugin's output reaches the same console, and a run cut short
# (ended from outside, or Wine failing to start it) has no result file.
#
#   plughost-check.sh LAUNCHER PLUGHOST.exe PLUGIN.dll [CHECK OPTIONS...]
#
# LAUNCHER runs a Windows program (kit/scripts/wine64 or wine32, or a lane's
# launcher). The plugin is checked from its own folder, as a host loads it.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
launcher=$1 plughost=$(realpath "$2") plugin=$3
shift 3
level=1
for ((at = 1; at <= $#; at++)); do
  [ "${!at}" = --level ] && { next=$((at + 1)); level=${!next}; }
done
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT
result=$results/result.json
case "$(basename "$launcher")" in
  wine*) shown=Z:$result ;;  # Wine sees the machine's root as drive Z:
  *) shown=$result ;;
esac

cd "$(dirname "$plugin")" || exit 1
# A file, not a pipe: Wine's background processes may hold a pipe open.
# shellcheck source=wine-failure.sh
. "$here/wine-failure.sh"
"$launcher" "$plughost" check "$@" --json "$shown" "$(basename "$plugin")" </dev/null \
  >"$results/output" 2>&1
status=$?
tr -d '\r' <"$results/output"
if wine_failed=$(packplug_wine_failure "$results/output" "$status" "$plughost"); then
  echo "plughost-check: FAILED: $wine_failed"
  exit 1
fi

verdict=$(python3 - "$result" "$level" "$status" <<'PYTHON'
import json, sys
path, level, status = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
try:
    with open(path, encoding="utf-8") as file:
        result = json.load(file)
except FileNotFoundError:
    print(f"plughost wrote no result file (exit status {status}): the run did not reach its end")
    sys.exit()
except ValueError as error:
    print(f"plughost's result file is not valid JSON: {error}")
    sys.exit()
problems = []
if status != 0:
    problems.append(f"plughost exited with status {status}")
if result.get("exit_code") != status:
    problems.append(f"the result file records exit code {result.get('exit_code')}, not the status {status}")
if result.get("complete") is not True:
    problems.append("the result file does not record a complete run")
if result.get("level") != level:
    problems.append(f"the result file is of level {result.get('level')}, not {level}")
failed, not_run = result.get("failed"), result.get("not_run")
if failed != 0 or not_run != 0:
    problems.append(f"{failed} check(s) failed and {not_run} step(s) did not run")
checks = result.get("checks", [])
counted = sum(result.get(key) or 0 for key in ("passed", "failed", "warnings", "not_run"))
if not checks or counted != len(checks):
    problems.append(f"the result file lists {len(checks)} check(s) but counts {counted}")
print("; ".join(problems))
PYTHON
)
if [ -n "$verdict" ]; then
  echo "plughost-check: FAILED: $(basename "$plugin"): $verdict"
  exit 1
fi
echo "plughost-check: $(basename "$plugin") passed plughost check at level $level, by its exit status and result file"
