#!/usr/bin/env python3
"""Checks that the shipped program carries none of the tests' seams, and that the check
sees them where they are: the end-to-end test build must show the ones it links.

Usage: program_symbols.py PROGRAM TEST_BUILD
"""

import re
import subprocess
import sys

# Names of the tests' stand-ins, setters and test-only loops.
SEAM = re.compile(r"_for_test|set_test_|TestAccess|ScopedCurlOptions|test_trust|setopt_answer|Loader::set_")
# What the end-to-end test build links on purpose.
IN_TEST_BUILD = ["set_test_trust_file", "update_check_loop_for_test"]


def symbols(program):
    out = subprocess.run(["nm", "-C", "--defined-only", program], capture_output=True, check=True,
                         timeout=120, text=True).stdout
    return [line.split(" ", 2)[-1] for line in out.splitlines() if line.strip()]


def main(program, test_build):
    problems = [f"{program} carries {name}" for name in symbols(program) if SEAM.search(name)]
    seen = symbols(test_build)
    for name in IN_TEST_BUILD:
        if not any(name in s for s in seen):
            problems.append(f"{test_build} shows no {name}: the check does not see what it looks for")
    if not any(SEAM.search(s) for s in seen):
        problems.append(f"{test_build} matches no seam name: the check cannot fail")
    for problem in problems:
        print(problem)
    print(f"{len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
