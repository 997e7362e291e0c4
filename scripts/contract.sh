#!/bin/bash
# The interface contract of a plugin made from this template, for its author
# and for CI: what any plugin with these five exports owes its host, whatever
# it does. Builds both architectures, then for each: the static contract check
# of the DLL, the contract tests and the short soak run against the DLL
# itself (the x86 one under the private 32-bit Wine), and plughost check at
# level 3.
# Exits non-zero when any of them fails.
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/setup.sh || exit 1
failures=0
step() {
  printf '\n--- %s\n' "$1"
  shift
  "$@" || { failures=$((failures + 1)); printf 'FAILED\n'; }
}
for preset in windows-x86 windows-x64; do
  cmake --preset $preset >/dev/null && cmake --build --preset $preset >/dev/null ||
    { echo "contract: $preset does not build"; exit 1; }
done
# shellcheck source=/dev/null
. build/windows-x86/identity.sh
for lane in windows-x86:i686:wine32 windows-x64:x86_64:wine64; do
  IFS=: read -r preset arch launcher <<<"$lane"
  step "$preset: static contract of $PLUGIN_FILE" \
    bash tests/plugin/contract_check.sh "build/$preset/bin/$PLUGIN_FILE" "$arch"
  step "$preset: contract tests and short soak" ctest --preset "$preset" -L contract
  step "$preset: plughost check" \
    bash -c "cd build/$preset/bin && ../../../scripts/$launcher plughost.exe check --level 3 $PLUGIN_FILE | tr -d '\r'; exit \${PIPESTATUS[0]}"
done
if [ $failures -ne 0 ]; then
  echo "contract: $failures step(s) FAILED for $PLUGIN_FILE"
  exit 1
fi
echo "contract: $PLUGIN_FILE meets the interface contract on both architectures"
