#!/bin/bash
# The inner loop, in minutes: the native lane (the portable code under
# AddressSanitizer and UBSan) and the x64 lane's tests but those labelled
# slow (whole level-3 checks, the soak, the limits' cases, the verdicts'
# forger), which scripts/test.sh runs with every other lane. Runs on
# uncommitted work; exits non-zero when either failed.
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.." || exit 1
bash kit/scripts/setup.sh || exit 1
cores=$(nproc)
jobs=${PACKPLUG_TEST_JOBS:-$((cores / 4 > 2 ? cores / 4 : 2))}
status=0
for preset in native windows-x64; do
  printf '\n=== %s ===\n' "$preset"
  [ "$preset" = native ] && skip=() || skip=(--label-exclude slow)
  cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" &&
    ctest --preset "$preset" --parallel "$jobs" "${skip[@]}" || status=1
done
[ $status = 0 ] && echo "quick: passed" || echo "quick: FAILED"
exit $status
