# Cases for plughost_test_selftest.cmake: in each group wrong_NAME one case
# is wrong in one way, which must fail the harness; group right's are right.
plughost_case(run right 2 "usage:" bogus)
plughost_case(results right 1 "failed=Action returned 1, not 0|junit-failure=Action returned 1, not 0" action_nonzero.dll)
plughost_case(run wrong_exit 3 "usage:" bogus)
plughost_case(run wrong_text 2 "a line plughost never prints" bogus)
plughost_case(results wrong_condition 1 "failed=Action returned 2, not 0" action_nonzero.dll)
plughost_case(results wrong_junit 1 "junit-failure=Action returned 2, not 0" action_nonzero.dll)
plughost_case(results wrong_results_exit 0 "failed-count=1" action_nonzero.dll)
# A printed line that no failed check of the JSON holds: the console alone
# never decides.
plughost_case(results wrong_printed_alone 1 "prints=Action returned 1, not 0|failed=the plugin loads" action_nonzero.dll)
