#!/bin/bash
# Pellomark's release bundle, dist/pellomark-VERSION.zip: both architectures'
# DLL and plughost, its README and SHA256SUMS, the same bytes on every run of
# one commit, built afresh from the commit alone by the kit's
# write-bundle.sh. Refused, before building, while tracked files have
# uncommitted changes (PACKPLUG_DEVELOPMENT_BUNDLE=1 makes a development
# bundle anyway, from the tracked files as they are, which cannot be
# verified).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
[ "${PACKPLUG_DEVELOPMENT_BUNDLE:-0}" = 1 ] || bash kit/scripts/write-bundle.sh --check .
bash kit/scripts/setup.sh
bash kit/scripts/write-bundle.sh . pellomark
