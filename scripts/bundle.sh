#!/bin/bash
# Builds the release bundle: dist/pellomark-VERSION.zip with both plugin
# builds, both plughost builds, the README and SHA256SUMS. Two runs on one
# commit give the same bytes: the programs have no link timestamps, and the
# zip carries the commit's time, a fixed order and no extra attributes.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/setup.sh
version=$(sed -n 's/^project(pellomark VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
for preset in windows-x86 windows-x64; do
  cmake --preset $preset >/dev/null
  cmake --build --preset $preset --target pellomark plughost >/dev/null
done

name=pellomark-$version
stage=build/bundle/$name
rm -rf build/bundle
mkdir -p "$stage/x86" "$stage/x64"
cp build/windows-x86/bin/pellomark.dll build/windows-x86/bin/plughost.exe "$stage/x86/"
cp build/windows-x64/bin/pellomark.dll build/windows-x64/bin/plughost.exe "$stage/x64/"
cp README.md "$stage/"
(cd "$stage" && sha256sum README.md x64/pellomark.dll x64/plughost.exe x86/pellomark.dll \
  x86/plughost.exe >SHA256SUMS)

epoch=$(git log -1 --format=%ct 2>/dev/null || echo 315532800)
find "$stage" -type f -exec chmod 644 {} +
find "$stage" -exec touch -h -d "@$epoch" {} +
mkdir -p dist
rm -f "dist/$name.zip"
(cd build/bundle && find "$name" -type f | LC_ALL=C sort |
  TZ=UTC zip -X -D -q "../../dist/$name.zip" -@)
echo "dist/$name.zip: $(stat -c %s "dist/$name.zip") bytes, sha256 $(sha256sum "dist/$name.zip" | cut -c1-64)"
(cd "$stage" && cat SHA256SUMS)
