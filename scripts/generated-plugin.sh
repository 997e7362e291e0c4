#!/bin/bash
# A plugin made from a published kit release, away from the checkout that
# published it, as its author would work (scripts/generated/scenario.sh):
#
#   1. the kit is released from a scratch clone into a folder reached by
#      file:// URL; a plugin is generated from the release archive itself;
#      the clone is deleted and the project moved to another folder;
#   2. the project's own CI builds and tests it natively and on both
#      architectures (its behaviour tests, the contract tests, the soak,
#      plughost check at level 3), on a kit cache of its own;
#   3. a second plugin of the same release: its first builds and an
#      incremental one, timed; a forging behaviour fails its check and soak;
#   4. the bundle is verified by a rebuild from a fresh clone; configuring
#      with the release unreachable says what is missing, a mirror serves,
#      and a project configured once configures again offline;
#   5. a newer release whose template adds a preset and a CI step reaches the
#      project through upgrade-plugin.sh, with the author's edits to
#      behaviour.cpp and its README kept, and a clash is marked, not lost.
set -euo pipefail
# Each scenario is a CTest test of scripts/generated/ (generated_release,
# _project, _second, _bundle, _upgrade; labels slow and generated), run in
# order on one work folder; this runs them all and prints their times.
cd "$(dirname "${BASH_SOURCE[0]}")/.."
product=$PWD
build=$(mktemp -d)
trap 'rm -rf "$build"' EXIT
cmake -S scripts/generated -B "$build" -DPRODUCT="$product" >/dev/null
status=0
ctest --test-dir "$build" --output-on-failure || status=$?
printf '\n--- times\n'
cat "$build/work/timings" 2>/dev/null || true
[ $status -eq 0 ] || { echo "generated-plugin: a scenario failed" >&2; exit 1; }
echo "generated-plugin: released, made, moved, built and checked, verified, offline, upgraded"
