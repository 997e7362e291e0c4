#!/bin/bash
# The test programs' hang watch ends a test that sleeps for ever and one that
# loops, with status 71 and a line naming the test: the sleep within its
# limit and a little, since waiting counts as it passes (well before the
# wall-time ceiling, five times the limit), and the loop on its processor
# time, which a busy machine gives more slowly, so only within a far bound.
#
#   hang_watch_test.sh PROGRAM
set -u
program=$1
failures=0
for hang in sleep loop; do
  started=$SECONDS
  output=$(PACKPLUG_HANG_CASE=$hang PACKPLUG_TEST_HANG_SECONDS=2 "$program" 2>&1)
  status=$?
  took=$((SECONDS - started))
  [ $hang = sleep ] && bound=6 || bound=30
  if [ $status = 71 ] && [ $took -le $bound ] &&
    grep -qF "HANG: HangWatch.EndsATestThatHangs did not finish within 2 s" <<<"$output"; then
    echo "ok   a test that hangs by $hang is ended (status 71, $took s)"
  else
    printf 'FAIL a test that hangs by %s: status %s after %s s:\n%s\n' "$hang" $status $took \
      "$output"
    failures=$((failures + 1))
  fi
done
exit $((failures > 0))
