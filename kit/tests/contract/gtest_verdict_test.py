"""gtest_verdict.py against GoogleTest results and logs, each right or wrong
in one way: only the right ones pass.

    python3 gtest_verdict_test.py KIT_DIR
"""
import os
import subprocess
import sys
import tempfile

VERDICT = os.path.join(sys.argv[1], "contract", "gtest_verdict.py")

GOOD_XML = """<?xml version="1.0" encoding="UTF-8"?>
<testsuites tests="2" failures="0" disabled="0" errors="0" time="0.1" name="AllTests">
  <testsuite name="Reply" tests="2" failures="0" disabled="0" skipped="0" errors="0" time="0.1">
    <testcase name="Packs" status="run" result="completed" time="0." classname="Reply" />
    <testcase name="Frees" status="run" result="completed" time="0." classname="Reply">
      <system-out><![CDATA[[  PASSED  ] 9 tests.]]></system-out>
    </testcase>
  </testsuite>
</testsuites>
"""
GOOD_LOG = """[==========] Running 2 tests from 1 test suite.
[ RUN      ] Reply.Packs
[       OK ] Reply.Packs (0 ms)
[ RUN      ] Reply.Frees
[       OK ] Reply.Frees (0 ms)
[==========] 2 tests from 1 test suite ran. (1 ms total)
[  PASSED  ] 2 tests.
"""
FAILED_CASE = GOOD_XML.replace(
    'classname="Reply" />',
    'classname="Reply"><failure message="x" type=""><![CDATA[x]]></failure></testcase>')

# NAME, XML (None: no file), LOG, PASSES, a word the verdict must hold
CASES = [
    ("right", GOOD_XML, GOOD_LOG, True, ""),
    ("no XML written", None, GOOD_LOG, False, "wrote no GoogleTest XML"),
    ("XML cut short", GOOD_XML[:300], GOOD_LOG, False, "cannot be read"),
    ("not GoogleTest's", "<testsuite tests='2'/>", GOOD_LOG, False, "not GoogleTest's"),
    ("a failure reported", GOOD_XML.replace('failures="0" disabled="0" errors="0" time="0.1" name',
                                            'failures="1" disabled="0" errors="0" time="0.1" name'),
     GOOD_LOG, False, "1 failure"),
    ("an error reported", GOOD_XML.replace(' errors="0" time="0.1" name', ' errors="1" time="0.1" name'),
     GOOD_LOG, False, "1 error"),
    ("no tests", GOOD_XML.replace('tests="2" failures="0" disabled="0" errors="0" time="0.1" name',
                                  'tests="0" failures="0" disabled="0" errors="0" time="0.1" name'),
     GOOD_LOG, False, "0 test(s)"),
    ("a failed case under totals of none", FAILED_CASE, GOOD_LOG, False, "failed: Packs"),
    ("a suite's count not its cases'", GOOD_XML.replace('name="Reply" tests="2"', 'name="Reply" tests="3"'),
     GOOD_LOG, False, "counts 3 tests"),
    ("a test that began and never ended", GOOD_XML,
     GOOD_LOG.replace("[       OK ] Reply.Frees (0 ms)\n", ""), False, "2 test(s) began but 1 ended"),
    ("a test that failed in the log", GOOD_XML,
     GOOD_LOG.replace("[       OK ] Reply.Frees", "[  FAILED  ] Reply.Frees"), False, "tests failed"),
    ("a run that never finished", GOOD_XML,
     GOOD_LOG.replace("[==========] 2 tests from 1 test suite ran. (1 ms total)\n", ""), False,
     "1 run(s) announced 2 test(s), 2 began and 0 run(s) finished"),
    ("a repeated run cut short", GOOD_XML,
     GOOD_LOG + "[==========] Running 2 tests from 1 test suite.\n[ RUN      ] Reply.Packs\n"
     "[       OK ] Reply.Packs (0 ms)\n", False, "2 run(s) announced 4 test(s)"),
]

failures = 0
with tempfile.TemporaryDirectory() as work:
    for name, xml, log, passes, word in CASES:
        xml_path = os.path.join(work, "result.xml")
        log_path = os.path.join(work, "log")
        if os.path.exists(xml_path):
            os.remove(xml_path)
        if xml is not None:
            with open(xml_path, "w", encoding="utf-8") as out:
                out.write(xml)
        with open(log_path, "w", encoding="utf-8") as out:
            out.write(log)
        run = subprocess.run([sys.executable, VERDICT, xml_path, log_path], capture_output=True,
                             text=True, timeout=60)
        if (run.returncode == 0) == passes and word in run.stdout and (passes or run.stdout):
            print("ok   %s%s" % (name, "" if passes else ": " + run.stdout.strip().replace("\n", "; ")))
        else:
            print("FAIL %s: exit %d, wanted %s with \"%s\":\n%s%s"
                  % (name, run.returncode, "a pass" if passes else "a failure", word, run.stdout,
                     run.stderr))
            failures += 1
if failures:
    sys.exit("gtest_verdict: %d case(s) failed" % failures)
print("gtest_verdict: all %d cases passed" % len(CASES))
