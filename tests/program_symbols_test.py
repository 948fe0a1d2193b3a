#!/usr/bin/env python3
"""Checks program_symbols.py on programs it must refuse: stripped copies of the real builds,
and small programs of its own that define a libcurl name or export their own code, as a
program linked with --export-dynamic does.

Usage: program_symbols_test.py PROGRAM TEST_BUILD CXX
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import program_symbols  # noqa: E402

PROGRAM, TEST_BUILD, CXX = sys.argv[1:4]

# A forwarder under libcurl's own name, as the program once had, beside code of its own.
FIXTURE = r"""
extern "C" void* curl_easy_init() { return nullptr; }
namespace kabuk { int own_code(int x) { return x + 1; } }
int main(int argc, char**) { return kabuk::own_code(argc) == 0 && curl_easy_init(); }
"""


class ProgramSymbolsTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.dir.cleanup()

    def stripped(self, program):
        path = os.path.join(self.dir.name, "stripped-" + os.path.basename(program))
        shutil.copy(program, path)
        subprocess.run(["strip", path], check=True, timeout=120)
        return path

    def fixture(self, name, *flags):
        source = os.path.join(self.dir.name, "fixture.cpp")
        with open(source, "w") as f:
            f.write(FIXTURE)
        path = os.path.join(self.dir.name, name)
        subprocess.run([CXX, *flags, "-o", path, source], check=True, timeout=120)
        return path

    def test_the_real_builds_pass(self):
        self.assertEqual(program_symbols.problems_of(PROGRAM, TEST_BUILD), [])

    def test_each_refused_program_is_found(self):
        exported = self.fixture("exported", "-rdynamic")
        cases = [
            ("a stripped program", self.stripped(PROGRAM), TEST_BUILD, ["shows no symbols"]),
            ("a stripped test build", PROGRAM, self.stripped(TEST_BUILD), ["shows no symbols"]),
            ("a libcurl name, kept to itself", self.fixture("local"), TEST_BUILD, ["defines libcurl's curl_easy_init"]),
            ("a libcurl name and its own code, exported", exported, TEST_BUILD,
             ["defines libcurl's curl_easy_init", "exports kabuk::own_code(int)"]),
            # Its dynamic table stays: the exported name is still found.
            ("the same, stripped", self.stripped(exported), TEST_BUILD,
             ["shows no symbols", "defines libcurl's curl_easy_init", "exports kabuk::own_code(int)"]),
        ]
        for what, program, test_build, expected in cases:
            with self.subTest(what):
                problems = program_symbols.problems_of(program, test_build)
                for text in expected:
                    self.assertTrue(any(text in p for p in problems), f"{what}: no '{text}' in {problems}")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
