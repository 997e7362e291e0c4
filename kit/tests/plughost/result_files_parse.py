#!/usr/bin/env python3
"""check's result files parsed back by real parsers (json, xml.etree): each
sample result_samples.cpp writes must parse, and say what the run was.

    result_files_parse.py PLUGHOST_RESULT_SAMPLES SCRATCH_DIR
"""
import json
import os
import subprocess
import sys
import xml.etree.ElementTree as ElementTree


def main():
    program, scratch = sys.argv[1], sys.argv[2]
    os.makedirs(scratch, exist_ok=True)
    subprocess.run([program, scratch], check=True)
    failures = []

    def expect(condition, what):
        if not condition:
            failures.append(what)

    for name, exit_code, findings in (("passed", 0, 3), ("hostile", 1, 3), ("refused", 2, 1)):
        with open(os.path.join(scratch, name + ".json"), encoding="utf-8") as file:
            result = json.load(file)
        expect(result.get("exit_code") == exit_code, f"{name}.json: exit_code {result.get('exit_code')}")
        expect(len(result.get("checks", [])) == findings,
               f"{name}.json: {len(result.get('checks', []))} checks, wanted {findings}")
        suite = ElementTree.parse(os.path.join(scratch, name + ".xml")).getroot()
        cases = suite.findall(".//testcase")
        expect(len(cases) == findings, f"{name}.xml: {len(cases)} test cases, wanted {findings}")
        if name == "hostile":
            expect(result["plugin"] == "odd \"name\" <&> \u00e9.dll", "hostile.json: the plugin's name changed")
            expect(result["checks"][0]["text"].startswith("Info's reply: \"</testcase>"),
                   "hostile.json: the text changed")
            failure_texts = "".join(
                (element.get("message") or "") + (element.text or "")
                for element in suite.iter() if element.tag in ("failure", "skipped", "system-out"))
            expect("</testcase><x a='1'>" in failure_texts, "hostile.xml: markup not carried as text")
            expect("x" * 100 in failure_texts, "hostile.xml: the long line is lost")
        if name == "refused":
            expect("--level is 1, 2 or 3" in (result.get("problem") or ""),
                   "refused.json: the problem is not said")
    for failure in failures:
        print("FAIL", failure)
    if failures:
        sys.exit(1)
    print("3 runs' result files parse, as JSON and as JUnit XML")


main()
