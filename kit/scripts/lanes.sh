#!/bin/bash
# Runs test lanes, each a workflow preset's three steps (configure, build,
# every CTest test), and says how each went; exits non-zero when any failed
# or none ran. Each lane writes into a log of its own, printed whole when the
# lane ends, and its verdict is its own: its steps' exit statuses.
#
#   lanes.sh LOG_DIR [PRESET...]     (from the project's folder; no PRESET:
#                                     every workflow preset)
#
# Where the machine has two cores or more, the Windows lanes run beside each
# other and beside the portable ones (which run one after another, as their
# builds take every core): a Windows lane's tests wait on Wine much of the
# time, and the others use it. On one core, one lane at a time.
# PACKPLUG_LANES_SIDE_BY_SIDE=1 or 0 decides instead. A lane's tests run
# PACKPLUG_TEST_JOBS at a time: by default a quarter of the cores, at least
# 2, and twice that in a Windows lane, whose tests spend much of their time
# waiting (on Wine, on a plugin's limits); a busy machine fails none of them.
set -uo pipefail
logs=$1
shift
presets=("$@")
if [ ${#presets[@]} -eq 0 ]; then
  mapfile -t presets < <(cmake --workflow --list-presets | sed -n 's/^ *"\(.*\)"$/\1/p')
fi
cores=$(nproc)
jobs=${PACKPLUG_TEST_JOBS:-$((cores / 4 > 2 ? cores / 4 : 2))}
side_by_side=${PACKPLUG_LANES_SIDE_BY_SIDE:-$([ "$cores" -ge 2 ] && echo 1 || echo 0)}
mkdir -p "$logs"

run_lane() {
  local preset=$1 parallel=$jobs
  case $preset in windows-*) parallel=${PACKPLUG_TEST_JOBS:-$((2 * jobs))} ;; esac
  cmake --preset "$preset" && cmake --build --preset "$preset" &&
    ctest --preset "$preset" --parallel "$parallel"
}
# lane PRESET: runs it into its log and records how it went.
lane() {
  local preset=$1 started=$SECONDS verdict
  if run_lane "$preset" >"$logs/$preset.log" 2>&1; then verdict=passed; else verdict=FAILED; fi
  {
    flock 9  # one lane's log at a time
    printf '\n=== %s ===\n' "$preset"
    cat "$logs/$preset.log"
  } 9>"$logs/.printing"
  echo "$verdict  $preset ($((SECONDS - started)) s)" >"$logs/$preset.result"
}

for preset in "${presets[@]}"; do rm -f "$logs/$preset.result"; done
if [ "$side_by_side" = 1 ]; then
  (for preset in "${presets[@]}"; do
    case $preset in windows-*) ;; *) lane "$preset" ;; esac
  done) &
  for preset in "${presets[@]}"; do
    case $preset in windows-*) lane "$preset" & ;; esac
  done
  wait
else
  for preset in "${presets[@]}"; do lane "$preset"; done
fi

failed=0
printf '\n=== lanes ===\n'
for preset in "${presets[@]}"; do
  if [ -f "$logs/$preset.result" ]; then
    cat "$logs/$preset.result"
    grep -q '^passed' "$logs/$preset.result" || failed=1
  else
    echo "FAILED  $preset (no result)"
    failed=1
  fi
done
if [ ${#presets[@]} -eq 0 ] || [ $failed = 1 ]; then
  echo "some lanes FAILED"
  exit 1
fi
echo "all lanes passed"
