#!/bin/bash
# Sets up the machine, then runs every test lane to its end and says how each
# went; exits non-zero when any failed. The lanes are CMakePresets.json's
# workflow presets (configure, build, every CTest test): portable code under
# the sanitizers natively and at 32 bits, the fuzz corpora, and each plugin
# and the kit under wine64 and the private 32-bit Wine. Then the release: a
# second clean build of the shipped DLLs and plughost must come out
# byte-identical, and the bundle is written. The lanes write their logs into
# build/lanes/.
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash kit/scripts/setup.sh || exit 1

# A lane is a workflow preset's three steps; its tests run JOBS at a time
# (PACKPLUG_TEST_JOBS; by default a quarter of the machine's cores, and at
# least the preset's own). On a machine of eight cores or more the lanes run
# side by side, each into a log of its own, printed whole as it ends.
cores=$(nproc)
jobs=${PACKPLUG_TEST_JOBS:-$((cores / 4 > 2 ? cores / 4 : 2))}
side_by_side=$([ "$cores" -ge 8 ] && echo 1 || echo 0)
logs=build/lanes
mkdir -p "$logs"
run_lane() {
  local preset=$1
  cmake --preset "$preset" && cmake --build --preset "$preset" &&
    ctest --preset "$preset" --parallel "$jobs"
}
# lane NAME COMMAND...: runs it into NAME's log and records how it went.
lane() {
  local name=$1
  shift
  local started=$SECONDS verdict
  if "$@" >"$logs/$name.log" 2>&1; then verdict=passed; else verdict=FAILED; fi
  # One lane's log at a time.
  {
    flock 9
    printf '\n=== %s ===\n' "$name"
    cat "$logs/$name.log"
  } 9>"$logs/.printing"
  echo "$verdict  $name ($((SECONDS - started)) s)" >"$logs/$name.result"
}

release() {
  set -eo pipefail
  local again=build/windows-x86-again
  rm -rf "$again"
  cmake --preset windows-x86 -B "$again" >/dev/null
  cmake --build "$again" --target pellomark plughost pellomark_symbols plughost_symbols >/dev/null
  cmake --build build/windows-x86 --target pellomark_symbols plughost_symbols >/dev/null
  for program in bin/pellomark.dll bin/plughost.exe symbols/pellomark.dll.debug \
    symbols/plughost.exe.debug; do
    if cmp "build/windows-x86/$program" "$again/$program"; then
      echo "reproducible: a second clean build gives the same $program"
    else
      echo "NOT reproducible: two clean builds of $program differ"
      return 1
    fi
  done
  bash scripts/bundle.sh
}

presets=$(cmake --workflow --list-presets | sed -n 's/^ *"\(.*\)"$/\1/p')
rm -f "$logs"/*.result
if [ "$side_by_side" = 1 ]; then
  # The portable lanes one after another (their builds take every core),
  # beside each Windows lane.
  (for preset in $presets; do
    case $preset in windows-*) ;; *) lane "$preset" run_lane "$preset" ;; esac
  done) &
  for preset in $presets; do
    case $preset in windows-*) lane "$preset" run_lane "$preset" & ;; esac
  done
  wait
else
  for preset in $presets; do lane "$preset" run_lane "$preset"; done
fi
lane release bash -c "$(declare -f release); release"
results=()
for preset in $presets release; do
  if [ -f "$logs/$preset.result" ]; then
    results+=("$(cat "$logs/$preset.result")")
  else
    results+=("FAILED  $preset (no result)")
  fi
done

printf '\n=== lanes ===\n'
printf '%s\n' "${results[@]}"
if printf '%s\n' "${results[@]}" | grep -q '^FAILED'; then
  printf 'some lanes FAILED\n'
  exit 1
fi
printf 'all lanes passed\n'
