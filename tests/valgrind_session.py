#!/usr/bin/env python3
"""Runs one recorded session under valgrind's memcheck, for uninitialised
reads.

usage: valgrind_session.py VALGRIND SESSION -- COMMAND...

COMMAND... runs the program, under valgrind here. No value that the
program uses may be uninitialised: none may decide a branch, give an
address, or go out in a write; and the run must still give the session's
exact output and exit status. That is what memcheck can see in this
program. It has no heap, so there is no leak to find, and memcheck does
not check bounds within static or stack arrays: the sanitizer builds do
that. (A sanitizer build cannot run under valgrind; it has no such test.)
"""
import os
import re
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ beside the drivers
import harness  # beside this file

# The status valgrind gives when it found an error, one that no session
# expects of the program.
ERROR_STATUS = 99


def main(argv):
    (valgrind, session), command = harness.command_line(argv[1:], __doc__)
    if not os.path.isfile(valgrind):
        print(f"valgrind not found ({valgrind}); install it to run this test")
        return 1
    session = harness.load(session)
    with tempfile.NamedTemporaryFile(mode="r", suffix=".log") as log:
        try:
            # --track-origins: the report says where the value was left
            # uninitialised, not only where it was used.
            done = harness.run(
                [valgrind, "--tool=memcheck", f"--error-exitcode={ERROR_STATUS}",
                 "--track-origins=yes", "--leak-check=no", f"--log-file={log.name}",
                 *command], session.given)
        except subprocess.TimeoutExpired:
            print(f"{session.name} under memcheck: hung: still running after "
                  f"{harness.HANG_SECONDS} s")
            return 1
        report = log.read()

    failures = harness.problems(done, session.status, session.expected)
    if done.returncode == ERROR_STATUS:
        failures[0] = "memcheck found an uninitialised value used, or another error"
    summary = [line.split(" ", 1)[1] for line in report.splitlines()
               if re.search(r"ERROR SUMMARY", line)]
    print(f"{session.name} under memcheck:")
    print("\n".join("  " + line for line in summary))
    return harness.verdict(failures and failures + [report])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
