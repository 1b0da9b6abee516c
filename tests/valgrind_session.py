#!/usr/bin/env python3
"""Runs one recorded session under valgrind's memcheck.

usage: valgrind_session.py VALGRIND PROGRAM SESSION [--sanitized]

The run must show no memory errors and lose no memory, definitely or
indirectly, and it must still give the session's exact output and exit
status. A sanitizer build cannot run under valgrind: with --sanitized the
test is skipped (exit status 77).
"""
import os
import re
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ beside the sessions
import run_session  # noqa: E402  (beside this file)

SKIPPED = 77
# The status valgrind gives when it found an error or a counted leak, one
# that no session expects of the program.
ERROR_STATUS = 99


def main():
    valgrind, program, session = sys.argv[1:4]
    if "--sanitized" in sys.argv[4:]:
        print("sanitizer build: valgrind cannot run it; skipped")
        return SKIPPED
    if not os.path.isfile(valgrind):
        print(f"valgrind not found ({valgrind}); install it to run this test")
        return 1
    given, expected, expected_status = run_session.load(session)

    with tempfile.NamedTemporaryFile(mode="r", suffix=".log") as log:
        run = subprocess.run(
            [valgrind, "--tool=memcheck", f"--error-exitcode={ERROR_STATUS}",
             "--leak-check=full", "--show-leak-kinds=definite,indirect",
             "--errors-for-leak-kinds=definite,indirect", f"--log-file={log.name}", program],
            input=given, capture_output=True, timeout=300)
        report = log.read()

    failures = []
    if run.returncode == ERROR_STATUS:
        failures.append("memcheck found errors or lost memory:\n" + report)
    elif run.returncode != expected_status:
        failures.append(f"exit status {run.returncode}, expected {expected_status}\n" + report)
    if run.stdout != expected:
        failures.append("the output differs from the session's")
    if run.stderr:
        failures.append(f"standard error: {run.stderr[:300]!r}")
    summary = [line.split(" ", 1)[1] for line in report.splitlines()
               if re.search(r"(ERROR SUMMARY|definitely lost|indirectly lost|in use at exit"
                            r"|All heap blocks)", line)]
    print(f"{os.path.basename(session)} under memcheck:")
    print("\n".join("  " + line for line in summary))
    if failures:
        print("\n".join(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
