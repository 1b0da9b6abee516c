#!/usr/bin/env python3
"""Runs the program with standard streams that are not ordinary files.

usage: odd_streams.py PROGRAM

Input that cannot be read at all ends the session like the end of input:
one line end after the first prompt, status 0. Output that cannot be
written must not pass for a full session: status 1.
"""
import os
import subprocess
import sys

MENU = (b"\n1.Book a room for 1 person\n2.Book a room for 2person\n"
        b"3.Book a room for 3 person\n4.Display the current status of rooms\n"
        b"5.cancel a booking\n6.modify\n Enter your choice : ")

# Twenty tables: more than any output buffer holds.
TABLES = b"4 y " * 20 + b"n\n"


def run(program, stdout=subprocess.PIPE, **how):
    """Runs the program; returns (status, output, error output)."""
    done = subprocess.run([program], stdout=stdout, stderr=subprocess.PIPE,
                          timeout=30, **how)
    return done.returncode, done.stdout, done.stderr


def main() -> int:
    program = sys.argv[1]
    directory = os.open("/", os.O_RDONLY)  # reading it fails with EISDIR
    full = open("/dev/full", "wb")
    cases = [
        # what, how to run, (status, output, error output) expected
        ("stdin a directory", dict(stdin=directory), (0, MENU + b"\n", b"")),
        ("stdin closed", dict(preexec_fn=lambda: os.close(0)), (0, MENU + b"\n", b"")),
        ("stdin /dev/null", dict(stdin=subprocess.DEVNULL), (0, MENU + b"\n", b"")),
        ("stdout /dev/full", dict(input=TABLES, stdout=full), (1, None, b"")),
        ("stdout /dev/null", dict(input=TABLES, stdout=subprocess.DEVNULL), (0, None, b"")),
    ]
    failures = 0
    for what, how, expected in cases:
        got = run(program, **how)
        if got != expected:
            print(f"{what}: got {got!r:.300}, expected {expected!r:.300}")
            failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
