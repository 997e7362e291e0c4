#!/bin/bash
# Pellomark's release bundle, dist/pellomark-VERSION.zip: both architectures'
# DLL and plughost, its README and SHA256SUMS, the same bytes on every run of
# one commit. Built only from a commit: refused, before building, while
# tracked files have uncommitted changes (PACKPLUG_DEVELOPMENT_BUNDLE=1 makes
# a development bundle anyway, which cannot be verified).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash kit/scripts/bundle.sh --check .
bash kit/scripts/setup.sh
for preset in windows-x86 windows-x64; do
  cmake --preset $preset >/dev/null
done
cmake --build --preset windows-x86 --target pellomark_bundle
