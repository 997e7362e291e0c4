#!/bin/bash
# Builds everything and runs every test lane:
#   native      portable code with AddressSanitizer and UndefinedBehaviorSanitizer
#   native32    the same at 32-bit widths, through qemu-i386
#   tsan        the same with ThreadSanitizer
#   fuzz        each fuzz target replays its seed corpus (clang, ASan, UBSan)
#   windows     the loaded x86_64 DLL, the Windows text and rights code, the
#               hostile requests and a short soak, under wine64
#   contract    a static check of the shipped i686 DLL, a second clean build
#               that must come out byte-identical, and the release bundle
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/setup.sh

lane() { printf '\n=== %s ===\n' "$1"; }

for preset in native native32 tsan fuzz windows-x64; do
  lane "$preset"
  cmake --preset $preset >/dev/null
  cmake --build --preset $preset
  ctest --preset $preset
done

lane contract
cmake --preset windows-x86 >/dev/null
cmake --build --preset windows-x86
shipped=build/windows-x86/bin/pellomark.dll
bash tests/plugin/contract_check.sh "$shipped" i686
bash tests/plugin/contract_check.sh build/windows-x64/bin/pellomark.dll x86_64 >/dev/null ||
  bash tests/plugin/contract_check.sh build/windows-x64/bin/pellomark.dll x86_64

again=build/windows-x86-again
rm -rf "$again"
cmake --preset windows-x86 -B "$again" >/dev/null
cmake --build "$again" --target pellomark plughost >/dev/null
for program in pellomark.dll plughost.exe; do
  if cmp "build/windows-x86/bin/$program" "$again/bin/$program"; then
    echo "reproducible: a second clean build gives the same $program"
  else
    echo "NOT reproducible: two clean builds of $program differ"
    exit 1
  fi
done
bash scripts/bundle.sh
printf '\nall lanes passed\n'
