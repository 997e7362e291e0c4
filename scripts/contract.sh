#!/bin/bash
# Pellomark against the interface contract on both architectures: the static
# check of the DLL, the contract tests, the short soak and plughost check at
# level 3 (the tests labelled "contract").
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash kit/scripts/setup.sh
for preset in windows-x86 windows-x64; do
  cmake --preset $preset >/dev/null
  cmake --build --preset $preset >/dev/null
  ctest --preset $preset -L contract -R '^pellomark_'
done
