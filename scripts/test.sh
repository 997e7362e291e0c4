#!/bin/bash
# Sets up the machine, then runs every test lane to its end and says how each
# went; exits non-zero when any failed. The lanes are CMakePresets.json's
# workflow presets (configure, build, every CTest test): portable code under
# the sanitizers natively and at 32 bits, the fuzz corpora, and each plugin
# and the kit under wine64 and the private 32-bit Wine. Then the release: a
# second clean build of the shipped DLLs and plughost must come out
# byte-identical, and the bundle is written.
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash kit/scripts/setup.sh || exit 1

results=()
lane() {
  local name=$1
  shift
  printf '\n=== %s ===\n' "$name"
  local started=$SECONDS
  if "$@"; then
    results+=("passed  $name ($((SECONDS - started)) s)")
  else
    results+=("FAILED  $name ($((SECONDS - started)) s)")
  fi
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

for preset in $(cmake --workflow --list-presets | sed -n 's/^ *"\(.*\)"$/\1/p'); do
  lane "$preset" cmake --workflow --preset "$preset"
done
lane release bash -c "$(declare -f release); release"

printf '\n=== lanes ===\n'
printf '%s\n' "${results[@]}"
if printf '%s\n' "${results[@]}" | grep -q '^FAILED'; then
  printf 'some lanes FAILED\n'
  exit 1
fi
printf 'all lanes passed\n'
