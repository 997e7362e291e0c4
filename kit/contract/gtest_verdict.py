"""A GoogleTest program's verdict, from its own XML result and its log.

    gtest_verdict.py RESULT_XML LOG

Prints each problem on a line of its own and exits 1, or prints nothing and
exits 0. The XML is read with a real parser: it must be GoogleTest's
(<testsuites> of <testsuite> of <testcase>), report tests and neither
failures nor errors, and agree with itself (each suite's counts are its
test cases', the totals the suites'); no test case may hold a failure. The
log (the program's output, carriage returns removed) must show every test
that began ("[ RUN      ]") ending OK or SKIPPED, and with GTEST_REPEAT
(the file holds only the last run) every run beginning the tests it
announced and reaching its end. The printed "[  PASSED  ]" line is not
trusted: a test can print it too.
"""
import re
import sys
import xml.etree.ElementTree as ElementTree


def xml_problems(path):
    try:
        root = ElementTree.parse(path).getroot()
    except FileNotFoundError:
        return ["it wrote no GoogleTest XML result"]
    except ElementTree.ParseError as error:
        return ["its XML result cannot be read (%s)" % error]
    if root.tag != "testsuites":
        return ["its XML result is not GoogleTest's (<%s>, not <testsuites>)" % root.tag]
    problems = []

    def count(element, name):
        value = element.get(name, "")
        if not re.fullmatch(r"[0-9]+", value):
            problems.append('<%s> has %s="%s", not a count' % (element.tag, name, value))
            return -1
        return int(value)

    tests, failures, errors = (count(root, n) for n in ("tests", "failures", "errors"))
    if problems:
        return problems
    if tests == 0 or failures != 0 or errors != 0:
        problems.append("its XML result reports %d test(s), %d failure(s), %d error(s)"
                        % (tests, failures, errors))
    suites = root.findall("testsuite")
    if len(suites) != len(root) or any(len(s) != len(s.findall("testcase")) for s in suites):
        problems.append("its XML result holds elements other than GoogleTest's")
    cases = [case for suite in suites for case in suite.findall("testcase")]
    for suite in suites:
        if count(suite, "tests") != len(suite.findall("testcase")):
            problems.append('suite "%s" counts %s tests and holds %d'
                            % (suite.get("name"), suite.get("tests"), len(suite)))
    if sum(max(count(s, "tests"), 0) for s in suites) != tests:
        problems.append("its suites' tests do not add up to the total of %d" % tests)
    failed = [case.get("name") for case in cases if case.find("failure") is not None
              or case.find("error") is not None]
    if failed:
        problems.append("test(s) failed: %s" % ", ".join(failed[:10]))
    return problems


def log_problems(path):
    began = ended = runs = announced = finished = 0
    current = None
    failed = False
    with open(path, encoding="utf-8", errors="replace") as log:
        for line in log:
            line = line.rstrip("\n")
            if line.startswith("[ RUN      ] "):
                began += 1
                current = line[len("[ RUN      ] "):].split(" ")[0]
            elif line.startswith(("[       OK ] ", "[  SKIPPED ] ")):
                name = line[len("[       OK ] "):].split(" ")[0]
                if current is not None and name == current:
                    ended += 1
                    current = None
            elif line.startswith("[  FAILED  ] "):
                failed = True
            match = re.match(r"\[==========\] Running ([0-9]+) tests? from ", line)
            if match:
                runs += 1
                announced += int(match.group(1))
            elif re.match(r"\[==========\] [0-9]+ tests? from .* ran\.", line):
                finished += 1
    problems = []
    if failed:
        problems.append("tests failed")
    if began == 0 or began != ended:
        problems.append("%d test(s) began but %d ended with OK or SKIPPED" % (began, ended))
    if announced != began or finished != runs:
        problems.append("%d run(s) announced %d test(s), %d began and %d run(s) finished"
                        % (runs, announced, began, finished))
    return problems


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: gtest_verdict.py RESULT_XML LOG")
    problems = xml_problems(sys.argv[1]) + log_problems(sys.argv[2])
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
