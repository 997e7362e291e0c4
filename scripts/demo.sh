#!/bin/bash
# Builds the plugin for both architectures and shows it working through a host:
# plughost loads the 64-bit twin under wine64, which starts faster than the
# private 32-bit Wine, and prints its description and a reply.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash kit/scripts/setup.sh
for preset in windows-x86 windows-x64; do
  cmake --preset $preset >/dev/null
done
PLUGIN_MODULE=pellomark PLUGIN_FILE=pellomark.dll
for preset in windows-x86 windows-x64; do
  cmake --build --preset $preset --target "$PLUGIN_MODULE" plughost >/dev/null
done
for build in windows-x86:shipped windows-x64:twin; do
  dll=build/${build%%:*}/bin/$PLUGIN_FILE
  if [ ! -f "$dll" ]; then
    echo "demo: the build made no $dll" >&2
    exit 1
  fi
  echo "built $dll ($(stat -c %s "$dll") bytes, ${build#*:})"
done
echo
cd build/windows-x64/bin
../../../kit/scripts/wine64 plughost.exe info "$PLUGIN_FILE" | tr -d '\r'
echo
../../../kit/scripts/wine64 plughost.exe action "$PLUGIN_FILE" --raw "Hello, host" second | tr -d '\r'
