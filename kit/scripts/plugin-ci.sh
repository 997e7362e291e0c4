#!/bin/bash
# A plugin project's CI, from the kit it is built on: sets up the machine,
# then runs each workflow preset of the project (configure, build, every
# test) and says how each went; exits non-zero when any failed.
#
#   plugin-ci.sh        (from the project's folder)
set -uo pipefail
kit=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$kit/scripts/setup.sh" || exit 1
results=()
for preset in $(cmake --workflow --list-presets | sed -n 's/^ *"\(.*\)"$/\1/p'); do
  printf '\n=== %s ===\n' "$preset"
  started=$SECONDS
  if cmake --workflow --preset "$preset"; then
    results+=("passed  $preset ($((SECONDS - started)) s)")
  else
    results+=("FAILED  $preset ($((SECONDS - started)) s)")
  fi
done
printf '\n=== lanes ===\n'
printf '%s\n' "${results[@]}"
if [ ${#results[@]} -eq 0 ] || printf '%s\n' "${results[@]}" | grep -q '^FAILED'; then
  printf 'some lanes FAILED\n'
  exit 1
fi
printf 'all lanes passed\n'
