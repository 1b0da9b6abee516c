#!/usr/bin/env python3
"""Runs one recorded session on the program and compares it byte for byte.

usage: run_session.py SESSION -- COMMAND...
       run_session.py --typed ANSWERS -- COMMAND...

COMMAND... runs the program. SESSION.in is fed to standard input;
SESSION.out must be the exact standard output, and the exit status
SESSION.status's, or 0 when there is none. Standard error must stay empty. With --typed, ANSWERS are fed
instead, and the output must be what the dialogue model prints for them,
with status 0.
"""
import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ beside the drivers
import dialogue  # beside this file
import harness


def main(argv):
    args, command = harness.command_line(argv[1:], __doc__)
    if args[0] == "--typed":
        given = os.fsencode(args[1])
        session = harness.Session(f"typed {args[1]!r}", given, dialogue.expected_output(given), 0)
    else:
        session = harness.load(args[0])
    failures = harness.check(command, session)
    return harness.verdict(failures, f"{session.name}: exactly as expected")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
