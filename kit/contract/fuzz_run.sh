#!/bin/bash
# Runs a plugin's behaviour fuzzer for its bounded time; its exit status is
# the verdict. When it finds something, says where the input was kept and
# the one command that replays it.
#
#   fuzz_run.sh FUZZER FINDINGS_PREFIX [LIBFUZZER ARGS...] CORPUS...
set -uo pipefail
fuzzer=$1 prefix=$2
shift 2
marker=$(mktemp)
trap 'rm -f "$marker"' EXIT
"$fuzzer" -artifact_prefix="$prefix" "$@"
status=$?
if [ "$status" -ne 0 ]; then
  found=$(find "$(dirname "$prefix")" -maxdepth 1 -type f -name "$(basename "$prefix")*" \
    -newer "$marker" | head -n 1)
  if [ -n "$found" ]; then
    printf '\nfuzz: the input that showed it is %s\nfuzz: to replay it: %q %q\n' "$found" \
      "$fuzzer" "$found"
  fi
fi
exit "$status"
