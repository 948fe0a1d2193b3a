#!/usr/bin/env python3
"""Checks what the shipped program defines and exports:

- none of the tests' seams, in its symbol table or its dynamic one;
- no name of libcurl's interface: the program calls the libcurl it loads through names of
  its own, so a library in the process that links libcurl never has its calls bound to the
  program instead;
- none of its own code in its dynamic table, which any library in the process can bind to.

A program that shows no symbols (a stripped one) fails: there the check would see nothing.
The end-to-end test build must show the seams it links, so the check is known to see them.

Usage: program_symbols.py PROGRAM TEST_BUILD
"""

import re
import subprocess
import sys

# Names of the tests' stand-ins, setters and test-only loops (demangled).
SEAM = re.compile(r"_for_test|set_test_|TestAccess|ScopedCurlOptions|test_trust|setopt_answer|Loader::set_")
# What the end-to-end test build links on purpose.
IN_TEST_BUILD = ["set_test_trust_file", "update_check_loop_for_test"]
# libcurl's interface: its functions and its internal names (raw, as the linker sees them).
LIBCURL = re.compile(r"^(curl_|Curl_)")
# The program's own code: its namespace, demangled.
OWN_CODE = re.compile(r"\bkabuk::")


def table(program, dynamic):
    """(raw name, demangled name) of each symbol that `program` defines, in its symbol table
    or, with `dynamic`, in its dynamic one. nm says "no symbols" on its error stream and
    exits 0 for a table that is empty or missing: that reads as no symbols here."""
    # In the table's own order (-p), so that the raw and the demangled listings pair up.
    flags = ["--defined-only", "-p"] + (["-D"] if dynamic else [])
    names = []
    for demangle in (False, True):
        out = subprocess.run(["nm", *flags, *(["-C"] if demangle else []), program], capture_output=True,
                             check=True, timeout=120, text=True).stdout
        names.append([line.split(" ", 2)[-1] for line in out.splitlines() if line.strip()])
    return list(zip(*names))


def problems_of(program, test_build):
    problems = []
    tables = {path: (table(path, dynamic=False), table(path, dynamic=True)) for path in (program, test_build)}
    for path, (full, exported) in tables.items():
        if not full:
            problems.append(f"{path} shows no symbols (stripped?): the check would see nothing")
        for raw, _ in sorted(set(full) | set(exported)):
            if LIBCURL.search(raw):
                problems.append(f"{path} defines libcurl's {raw}")
    full, exported = tables[program]
    for _, name in sorted(set(full) | set(exported)):
        if SEAM.search(name):
            problems.append(f"{program} carries {name}")
    for _, name in exported:
        if OWN_CODE.search(name):
            problems.append(f"{program} exports {name}")
    seen = [name for _, name in tables[test_build][0] + tables[test_build][1]]
    for name in IN_TEST_BUILD:
        if not any(name in s for s in seen):
            problems.append(f"{test_build} shows no {name}: the check does not see what it looks for")
    if not any(SEAM.search(s) for s in seen):
        problems.append(f"{test_build} matches no seam name: the check cannot fail")
    return problems


def main(program, test_build):
    problems = problems_of(program, test_build)
    for problem in problems:
        print(problem)
    print(f"{len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
