#!/usr/bin/env python3
"""Runs one recorded session on the program and compares it byte for byte.

usage: run_session.py PROGRAM SESSION
       run_session.py PROGRAM --typed ANSWERS

SESSION.in is fed to standard input; SESSION.out must be the exact standard
output and SESSION.status the exit status. Standard error must stay empty.
With --typed, ANSWERS are fed instead, and the output must be what the
dialogue model prints for them, with status 0.
"""
import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ beside the drivers
import dialogue  # noqa: E402  (beside this file)
import harness  # noqa: E402


def main(program, session, *typed):
    if session == "--typed":
        given = os.fsencode(typed[0])
        session, expected, status = f"typed {typed[0]!r}", dialogue.expected_output(given), 0
    else:
        _, given, expected, status = harness.load(session)
    failures = harness.problems(harness.run(program, given), status, expected)
    for failure in failures:
        print(f"{session}: {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
