#!/usr/bin/env python3
"""Runs the program with standard streams that are not ordinary files.

usage: odd_streams.py PROGRAM

Input that cannot be read at all ends the session like the end of input:
one line end after the first prompt, status 0. Output that cannot be
written must not pass for a full session: status 1, and the program stops
instead of reading on.
"""
import os
import signal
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
        # Small enough to wait in the output buffer until the very end.
        ("stdout /dev/full, one table", dict(input=b"4 n\n", stdout=full), (1, None, b"")),
        ("stdout /dev/null", dict(input=TABLES, stdout=subprocess.DEVNULL), (0, None, b"")),
    ]
    failures = 0
    for what, how, expected in cases:
        got = run(program, **how)
        if got != expected:
            print(f"{what}: got {got!r:.300}, expected {expected!r:.300}")
            failures += 1
    if not stops_when_nobody_reads(program):
        failures += 1
    return 1 if failures else 0


def stops_when_nobody_reads(program):
    """With SIGPIPE ignored and its reader gone, every write fails; the
    program must then stop, though its input would go on for ever."""
    reader, writer = os.pipe()
    os.close(reader)
    child = subprocess.Popen(
        [program], stdin=subprocess.PIPE, stdout=writer, stderr=subprocess.PIPE,
        preexec_fn=lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN))
    os.close(writer)
    # Far more answers than the program needs to notice: 40 MB of tables.
    try:
        for _ in range(10_000):
            child.stdin.write(b"4 y " * 1000)
        child.stdin.close()
        print("broken output: the program read 40 MB of answers nobody saw")
        child.kill()
        child.wait()
        return False
    except BrokenPipeError:
        pass  # it stopped reading: the input pipe has no reader left
    status = child.wait(timeout=30)
    error = child.stderr.read()
    if (status, error) != (1, b""):
        print(f"broken output: status {status}, standard error {error[:200]!r}")
        return False
    return True


if __name__ == "__main__":
    sys.exit(main())
