#!/usr/bin/env python3
"""Runs one recorded session under valgrind's memcheck.

usage: valgrind_session.py VALGRIND SESSION -- COMMAND...

COMMAND... runs the program, under valgrind here. The run must show no
memory errors and lose no memory, definitely or indirectly, and it must
still give the session's exact output and exit status. (A sanitizer build cannot run under valgrind; it has no such test.)
"""
import os
import re
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ beside the drivers
import harness  # beside this file

# The status valgrind gives when it found an error or a counted leak, one
# that no session expects of the program.
ERROR_STATUS = 99


def main(argv):
    (valgrind, session), command = harness.command_line(argv[1:], __doc__)
    if not os.path.isfile(valgrind):
        print(f"valgrind not found ({valgrind}); install it to run this test")
        return 1
    session = harness.load(session)
    with tempfile.NamedTemporaryFile(mode="r", suffix=".log") as log:
        try:
            done = harness.run(
                [valgrind, "--tool=memcheck", f"--error-exitcode={ERROR_STATUS}",
                 "--leak-check=full", "--show-leak-kinds=definite,indirect",
                 "--errors-for-leak-kinds=definite,indirect", f"--log-file={log.name}",
                 *command], session.given)
        except subprocess.TimeoutExpired:
            print(f"{session.name} under memcheck: hung: still running after "
                  f"{harness.HANG_SECONDS} s")
            return 1
        report = log.read()

    failures = harness.problems(done, session.status, session.expected)
    if done.returncode == ERROR_STATUS:
        failures[0] = "memcheck found errors or lost memory"
    summary = [line.split(" ", 1)[1] for line in report.splitlines()
               if re.search(r"(ERROR SUMMARY|definitely lost|indirectly lost|in use at exit"
                            r"|All heap blocks)", line)]
    print(f"{session.name} under memcheck:")
    print("\n".join("  " + line for line in summary))
    return harness.verdict(failures and failures + [report])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
