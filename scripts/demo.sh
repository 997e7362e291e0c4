#!/bin/bash
# Builds the plugin for both architectures and shows it working through a host:
# plughost loads the 64-bit twin under wine64 and prints its description.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/setup.sh
for preset in windows-x86 windows-x64; do
  cmake --preset $preset >/dev/null
  cmake --build --preset $preset --target pellomark plughost >/dev/null
done
echo "built build/windows-x86/bin/pellomark.dll ($(stat -c %s build/windows-x86/bin/pellomark.dll) bytes, shipped)"
echo "built build/windows-x64/bin/pellomark.dll ($(stat -c %s build/windows-x64/bin/pellomark.dll) bytes, twin)"
echo
cd build/windows-x64/bin
../../../scripts/wine64 plughost.exe info pellomark.dll | tr -d '\r'
echo
../../../scripts/wine64 plughost.exe action pellomark.dll --raw "Hello, host" second | tr -d '\r'
