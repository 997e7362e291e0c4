#!/bin/bash
# Runs each fuzz target for a bounded time (FUZZ_SECONDS, 60 by default),
# starting from its seed corpus, and fails on any finding. A crash's input is
# left in build/fuzz-findings/ to be fixed and added to the corpus.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
seconds=${FUZZ_SECONDS:-60}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz >/dev/null
findings=build/fuzz-findings
rm -rf "$findings"
mkdir -p "$findings"
for target in unpack:kit/tests/fuzz/corpus/unpack roundtrip:kit/tests/fuzz/corpus/roundtrip \
  action:plugins/pellomark/tests/fuzz/corpus; do
  name=${target%%:*}
  work=build/fuzz-work/$name
  rm -rf "$work"
  mkdir -p "$work"
  cp "${target#*:}"/* "$work"/
  log=$findings/$name.log
  if ! "build/fuzz/bin/${name}_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 \
      -max_len=65536 -print_final_stats=1 -artifact_prefix="$findings/$name-" "$work" >"$log" 2>&1; then
    tail -40 "$log"
    echo "fuzz: $name found a failure; its input is in $findings"
    exit 1
  fi
  runs=$(awk '/stat::number_of_executed_units/ {print $2}' "$log")
  longest=$(find "$work" -type f -printf '%s\n' | sort -n | tail -1)
  echo "fuzz: $name ran $runs inputs in ${seconds}s, none failed; longest corpus input $longest bytes"
done
