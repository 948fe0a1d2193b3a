#!/usr/bin/env python3
"""Checks case_names.py on listings of its own: programs that print a given test listing,
as gtest's --gtest_list_tests does, and the problems the checker must find in each."""

import os
import stat
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import case_names  # noqa: E402

GREETING = "Running main() from ./googletest/src/gtest_main.cc\n"
GOOD = (GREETING +
        "Plain.\n"
        "  Works\n"
        "Cases/Table.\n"
        "  Row/0  # GetParam() = first row\n"
        "  Row/1  # GetParam() = second row\n"
        "Typed/0.  # TypeParam = int\n"
        "  Holds\n")


class CaseNamesTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.dir.cleanup()

    def program(self, listing):
        path = os.path.join(self.dir.name, f"listing{len(os.listdir(self.dir.name))}")
        with open(path + ".txt", "w", encoding="utf-8") as f:
            f.write(listing)
        with open(path, "w", encoding="utf-8") as f:
            f.write(f"#!/bin/sh\nexec cat '{path}.txt'\n")
        os.chmod(path, stat.S_IRWXU)
        return path

    def test_a_clean_listing_has_no_problem(self):
        self.assertEqual(case_names.problems_of(self.program(GOOD)), [])

    def test_each_bad_listing_is_found(self):
        cases = [
            ("a case that prints a line break",
             GOOD + "Cases/Broken.\n  Row/0  # GetParam() = one line\nand the next\n", "neither a suite nor a test"),
            ("a case whose text ends in a line break",
             GOOD + "Cases/Broken.\n  Row/0  # GetParam() = ends\n\n  Row/1  # GetParam() = next\n",
             "neither a suite nor a test"),
            ("the greeting anywhere but first", GOOD + GREETING, "neither a suite nor a test"),
            ("a byte dump", GOOD + "Cases/Bytes.\n  Row/0  # GetParam() = 8-byte object <00-01>\n", "prints as bytes"),
            ("a space at the end", GOOD + "Cases/Space.\n  Row/0  # GetParam() = spaced \n", "a space or backslash"),
            ("a backslash at the end", GOOD + "Cases/Slash.\n  Row/0  # GetParam() = slash\\\n",
             "a space or backslash"),
            ("two cases alike",
             GOOD + "Cases/Twice.\n  Row/0  # GetParam() = same\n  Row/1  # GetParam() = same\n", "prints as Row/0"),
        ]
        for what, listing, problem in cases:
            with self.subTest(what):
                found = case_names.problems_of(self.program(listing))
                self.assertEqual(len(found), 1, found)
                self.assertIn(problem, found[0])

    def test_the_exit_status_tells(self):
        self.assertEqual(case_names.main([self.program(GOOD)]), 0)
        self.assertEqual(case_names.main([self.program(GOOD + "stray\n")]), 1)


if __name__ == "__main__":
    unittest.main()
