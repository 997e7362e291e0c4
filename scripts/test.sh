#!/bin/bash
# Builds everything and runs every test lane, each to its end, then says how
# each lane went; exits non-zero when any failed.
#   native       portable code with AddressSanitizer and UndefinedBehaviorSanitizer
#   native32     the same at 32-bit widths, through qemu-i386
#   tsan         the same with ThreadSanitizer
#   fuzz         each fuzz target replays its seed corpus (clang, ASan, UBSan)
#   windows-x64  the loaded x86_64 twin, the Windows text and rights code, the
#                hostile requests, plughost and a short soak, under wine64
#   windows-x86  the same against the shipped i686 DLL, under a private
#                32-bit Wine through qemu-i386
#   contract     a static check of the shipped i686 DLL, its exports called
#                through their declared cdecl type, a second clean build that
#                must come out byte-identical, and the release bundle
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/setup.sh || exit 1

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

preset_lane() {
  cmake --preset "$1" >/dev/null && cmake --build --preset "$1" && ctest --preset "$1"
}

contract_lane() {
  set -eo pipefail
  cmake --preset windows-x86 >/dev/null
  cmake --build --preset windows-x86
  . build/windows-x86/identity.sh
  bash tests/plugin/contract_check.sh "build/windows-x86/bin/$PLUGIN_FILE" i686
  bash tests/plugin/contract_check.sh "build/windows-x64/bin/$PLUGIN_FILE" x86_64 >/dev/null ||
    bash tests/plugin/contract_check.sh "build/windows-x64/bin/$PLUGIN_FILE" x86_64
  # At run time, what matters only at 32 bits: each export called as cdecl
  # leaves the caller's stack pointer where it was.
  bash tests/run_windows_program.sh scripts/wine32 gtest build/windows-x86/bin/contract_tests.exe \
    --gtest_filter='CallingConvention.*' | grep -E '^\[ +(OK|FAILED) +\]'
  local again=build/windows-x86-again
  rm -rf "$again"
  cmake --preset windows-x86 -B "$again" >/dev/null
  cmake --build "$again" --target "$PLUGIN_MODULE" plughost >/dev/null
  for program in "$PLUGIN_FILE" plughost.exe; do
    if cmp "build/windows-x86/bin/$program" "$again/bin/$program"; then
      echo "reproducible: a second clean build gives the same $program"
    else
      echo "NOT reproducible: two clean builds of $program differ"
      return 1
    fi
  done
  bash scripts/bundle.sh
}

for preset in native native32 tsan fuzz windows-x64 windows-x86; do
  lane "$preset" preset_lane "$preset"
done
lane contract bash -c "$(declare -f contract_lane); contract_lane"

printf '\n=== lanes ===\n'
printf '%s\n' "${results[@]}"
if printf '%s\n' "${results[@]}" | grep -q '^FAILED'; then
  printf 'some lanes FAILED\n'
  exit 1
fi
printf 'all lanes passed\n'
