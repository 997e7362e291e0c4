#!/bin/bash
# Plants realistic faults, one at a time, in a plugin made from the kit's
# template (Fieldsplit: a line of comma-separated fields in, one item per
# field out; scripts/planted/) and says which of the project's own lanes
# finds each, and how soon. Each lane's verdict is its exit status.
#
#   planted-bugs.sh [LANES...]     (default: native fuzz windows-x64)
#
# PLANTS (default "0 1 2 3 4 5 6 7 8") chooses the plants to build.
#
# The plants (behaviour.cpp, PLANT): 0 none (every lane must pass), 1 the
# last field a byte short, 2 one static buffer for every call's fields, 3 64
# bytes kept on every call, 4 2 KiB kept only on the unterminated-quote path,
# 5 room for 64 fields never checked, 6 an endless loop on a quote at the
# very end, 7 a field borrowed from freed memory, 8 an endless loop on every
# request (each lane must end it and fail, not hang).
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
product=$PWD
lanes=("$@")
[ ${#lanes[@]} -gt 0 ] || lanes=(native fuzz windows-x64)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PACKPLUG_KIT_CACHE=$work/kit-cache
project=$work/fieldsplit
bash kit/scripts/new-plugin.sh "$project" --name Fieldsplit --maker Planted --version 1.0.0 \
  --kit-version "$(git rev-parse HEAD)" >/dev/null || exit 1
cp scripts/planted/behaviour.cpp "$project/behaviour.cpp"
cp scripts/planted/behaviour_test.cpp "$project/tests/behaviour_test.cpp"
rm -f "$project"/tests/requests/*.request
cp scripts/planted/requests/*.request "$project/tests/requests/"
cd "$project" || exit 1
table=()
for plant in ${PLANTS:-0 1 2 3 4 5 6 7 8}; do
  printf '#define PLANT %d\n' "$plant" >plant.h
  row=$(printf 'plant %d:' "$plant")
  for lane in "${lanes[@]}"; do
    started=$SECONDS
    rm -f "build/$lane/Testing/Temporary/LastTestsFailed.log"
    if cmake --workflow --preset "$lane" >"$work/$plant-$lane.log" 2>&1; then
      verdict=passed
    else
      failed=$(sed 's/^[0-9]*://' "build/$lane/Testing/Temporary/LastTestsFailed.log" 2>/dev/null |
        paste -sd ',' -)
      # No test failed: the build did, which is the script's fault, not a find.
      [ -n "$failed" ] || { echo "plant $plant: the $lane build failed: $work/$plant-$lane.log"; cp "$work/$plant-$lane.log" "$product/build/"; exit 1; }
      verdict="FAILED($failed)"
      cp "$work/$plant-$lane.log" "$product/build/planted-$plant-$lane.log" 2>/dev/null
    fi
    row+=$(printf ' %s %s %ds;' "$lane" "$verdict" $((SECONDS - started)))
  done
  echo "$row"
  table+=("$row")
done
printf '\n%s\n' "${table[@]}"
# Plant 0 must pass every lane, and every other plant must fail one.
case ${table[0]} in "plant 0:"*FAILED*) echo "the correct plugin failed a lane"; exit 1 ;; esac
for row in "${table[@]}"; do
  case $row in "plant 0:"*) continue ;; esac
  printf '%s\n' "$row" | grep -q FAILED || { echo "not found by any lane: $row"; exit 1; }
done
echo "every planted fault was found, and the correct plugin passed"
