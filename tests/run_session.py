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
import subprocess
import sys

sys.dont_write_bytecode = True  # no __pycache__ beside the drivers
import dialogue  # noqa: E402  (beside this file)


def first_difference(a: bytes, b: bytes) -> int:
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return i
    return min(len(a), len(b))


def load(session):
    """A recorded session: (input, expected output, expected exit status)."""
    with open(session + ".in", "rb") as f:
        given = f.read()
    with open(session + ".out", "rb") as f:
        expected = f.read()
    with open(session + ".status") as f:
        return given, expected, int(f.read().strip())


def main() -> int:
    program, session = sys.argv[1], sys.argv[2]
    if session == "--typed":
        session = f"typed {sys.argv[3]!r}"
        given = os.fsencode(sys.argv[3])
        expected, expected_status = dialogue.expected_output(given), 0
    else:
        given, expected, expected_status = load(session)

    run = subprocess.run([program], input=given, capture_output=True, timeout=30)
    failures = []
    if run.returncode != expected_status:
        failures.append(f"exit status {run.returncode}, expected {expected_status}")
    if run.stderr:
        failures.append(f"standard error not empty: {run.stderr[:200]!r}")
    if run.stdout != expected:
        at = first_difference(run.stdout, expected)
        failures.append(
            f"output differs at byte {at}:\n"
            f"  got      {run.stdout[max(0, at - 40):at + 40]!r}\n"
            f"  expected {expected[max(0, at - 40):at + 40]!r}")
    for failure in failures:
        print(f"{session}: {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
