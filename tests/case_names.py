#!/usr/bin/env python3
"""Checks how the parameterised cases of the given test programs print.

CTest names such a case after what its parameter prints (the "# GetParam() = ..." part of
--gtest_list_tests), so each must print as words: never as gtest's dump of the object's
bytes, and never as another case of the same test prints. CTest's discovery reads the list
line by line: it trims a space at the end of a line and joins a line that ends in a
backslash with the next, so no case may print so either.

Usage: case_names.py PROGRAM...
"""

import re
import subprocess
import sys

BYTE_DUMP = "-byte object <"
TEST_LINE = re.compile(r"^  (?P<name>\S+)(?:  # GetParam\(\) = (?P<param>.*))?$")


def problems_of(program):
    listing = subprocess.run([program, "--gtest_list_tests"], capture_output=True, check=True,
                             timeout=60).stdout.decode("utf-8", "backslashreplace")
    found = []
    suite = ""
    seen = {}
    for line in listing.splitlines():
        if not line.startswith(" "):
            suite = line.split("  #", 1)[0]
            continue
        test = TEST_LINE.match(line)
        if not test or test.group("param") is None:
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
