#!/bin/bash
# The long soak under wine64: one million Action calls and one hundred
# thousand Info calls across 8 threads, and 100 load-unload cycles.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
cmake --preset windows-x64 >/dev/null
cmake --build --preset windows-x64 --target pellomark_soak >/dev/null
launcher=build/windows-x64/wine-lane/wine
"$launcher" --start
trap '"$launcher" --stop' EXIT
bash kit/contract/run_windows_program.sh "$launcher" passed \
  build/windows-x64/bin/pellomark_soak.exe "${1:-1000000}" "${2:-100000}" "${3:-100}"
