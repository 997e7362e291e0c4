#!/bin/bash
# Sets up the machine, then runs every test lane to its end and says how each
# went; exits non-zero when any failed. The lanes are the workflow presets
# (configure, build, every CTest test) of the kit's packplug-presets.json,
# which CMakePresets.json includes, as every plugin project's does (run by
# kit/scripts/lanes.sh, the runner plugin projects' CI uses too): portable
# code under the sanitizers natively and at 32 bits, the fuzz corpora, and
# each plugin and the kit under wine64 and the private 32-bit Wine. Then
# this repository's own lane, the release: a second clean build of the
# shipped DLLs and plughost must come out byte-identical, and the bundle is
# written. The lanes write their logs into build/lanes/.
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash kit/scripts/setup.sh || exit 1

logs=build/lanes
release() {
  set -eo pipefail
  # A release is made from a commit; a work tree with changes gets a
  # development bundle, made the same clean way from its tracked files.
  if ! bash kit/scripts/write-bundle.sh --check . 2>/dev/null; then
    echo "release: tracked files have uncommitted changes, so this is a development bundle" \
      "(a release is made from a commit: scripts/pellomark-bundle.sh)"
    export PACKPLUG_DEVELOPMENT_BUNDLE=1
  fi
  bash scripts/pellomark-bundle.sh
  # The bundle's clean build, from an export of the commit, is the second
  # build: the lane's own must be byte-identical to it.
  local again=build/bundle-work/source/build/windows-x86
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
}

# Every workflow preset's lane (kit/scripts/lanes.sh), then the release.
bash kit/scripts/lanes.sh "$logs"
lanes=$?
printf '\n=== release ===\n'
started=$SECONDS
# A shell of its own: set -e holds there, not in an if's condition.
if bash -c "$(declare -f release); release" >"$logs/release.log" 2>&1; then verdict=passed; else verdict=FAILED; fi
cat "$logs/release.log"
printf '\n%s  release (%s s)\n' "$verdict" "$((SECONDS - started))"
if [ $lanes != 0 ] || [ $verdict != passed ]; then
  printf 'some lanes FAILED\n'
  exit 1
fi
printf 'all lanes and the release passed\n'
