#!/usr/bin/env python3
"""Checks how the parameterised cases of the given test programs print.

CTest names such a case after what its parameter prints (the "# GetParam() = ..." part of
--gtest_list_tests), so each must print as words: never as gtest's dump of the object's
bytes, and never as another case of the same test prints. CTest's discovery reads the list
line by line: it trims a space at the end of a line and joins a line that ends in a
backslash with the next, so no case may print so either; and a case that prints a line
break splits its line in two, so every line of the listing must read as a suite or a test.

Usage: case_names.py PROGRAM...
"""

import re
import subprocess
import sys

BYTE_DUMP = "-byte object <"
# The listing's lines: gtest_main's greeting first, then each suite ("Prefix/Suite/0.", with
# its type parameter for a typed suite) and its tests, indented, with their parameter.
GREETING = re.compile(r"^Running main\(\) from .*$")
SUITE_LINE = re.compile(r"^(?P<suite>(?:[A-Za-z_]\w*/)?[A-Za-z_]\w*(?:/\w+)?\.)(?:  # TypeParam = .*)?$")
TEST_LINE = re.compile(r"^  (?P<name>\S+)(?:  # GetParam\(\) = (?P<param>.*))?$")


def problems_of(program):
    listing = subprocess.run([program, "--gtest_list_tests"], capture_output=True, check=True,
                             timeout=60).stdout.decode("utf-8", "backslashreplace")
    found = []
    suite = ""
    seen = {}
    for number, line in enumerate(listing.splitlines(), 1):
        if number == 1 and GREETING.match(line):
            continue
        suite_line = SUITE_LINE.match(line)
        if suite_line:
            suite = suite_line.group("suite")
            continue
        test = TEST_LINE.match(line)
        if not test:
            # A case that prints a line break leaves the rest of its text on a line of its
            # own, which CTest would read as another test.
            found.append(f"{program}: line {number} of the listing is neither a suite nor a test"
                         f" (a case printing a line break?): {line!r}")
            continue
        if test.group("param") is None:
            continue
        name, param = test.group("name"), test.group("param")
        where = f"{program}: {suite}{name}"
        if BYTE_DUMP in param:
            found.append(f"{where} prints as bytes: {param}")
            continue
        if param.endswith((" ", "\\")):
            found.append(f"{where} prints with a space or backslash at the end: {param}")
        # The cases of one test of one instantiation: Prefix/Suite.Test/<index or name>.
        key = (suite, name.split("/", 1)[0], param)
        if key in seen:
            found.append(f"{where} prints as {seen[key]} does: {param}")
        else:
            seen[key] = name
    return found


def main(programs):
    problems = []
    for program in programs:
        problems += problems_of(program)
    for problem in problems:
        print(problem)
    print(f"{len(programs)} programs listed, {len(problems)} cases print badly")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
