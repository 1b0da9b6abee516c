#!/usr/bin/env python3
"""The README's short session is what the program prints, byte for byte.

usage: readme_session.py PROGRAM README

The first block under "## A short session" starts with the command
`$ printf 'FORMAT' | build/release/hostel`; the lines after it are the
output as a terminal shows it, the blanks at the ends of the prompts
included. printf(1) makes the input from FORMAT, and PROGRAM reads it from a
file. The output must be the lines of the block exactly, but for the line
end of the last one: the block needs it before its closing fence, while the
program ends on its last prompt.
"""
import re
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ beside the drivers
import run_session  # noqa: E402  (beside this file)

COMMAND = re.compile(r"\$ printf '([^']*)' \| build/release/hostel")


def shown_session(readme):
    """The command's printf format and the output lines, from README."""
    with open(readme, "rb") as f:
        text = f.read().decode()
    section = text.split("\n## A short session\n", 1)
    if len(section) != 2:
        raise AssertionError(f"{readme}: no section \"A short session\"")
    block = re.search(r"^```\n(.*?)^```$", section[1], re.MULTILINE | re.DOTALL)
    if not block:
        raise AssertionError(f"{readme}: no block in \"A short session\"")
    command, shown = block[1].split("\n", 1)
    typed = COMMAND.fullmatch(command)
    if not typed:
        raise AssertionError(f"{readme}: the block starts with no printf into "
                             f"build/release/hostel: {command!r}")
    return typed[1], shown.encode()


def main(program, readme):
    try:
        form, shown = shown_session(readme)
    except AssertionError as failure:
        print(failure)
        return 1
    given = subprocess.run(["printf", form], capture_output=True, check=True).stdout
    with tempfile.TemporaryFile() as typed:
        typed.write(given)
        typed.seek(0)
        run = subprocess.run([program], stdin=typed, capture_output=True, timeout=30)
    failures = []
    if run.returncode != 0:
        failures.append(f"exit status {run.returncode}, expected 0")
    if run.stderr:
        failures.append(f"standard error not empty: {run.stderr[:200]!r}")
    got = run.stdout + b"\n"
    if got != shown:
        at = run_session.first_difference(got, shown)
        failures.append(
            f"the README shows another output, from byte {at} on:\n"
            f"  program prints {got[max(0, at - 40):at + 40]!r}\n"
            f"  README shows   {shown[max(0, at - 40):at + 40]!r}")
    for failure in failures:
        print(f"{readme}: {failure}")
    if not failures:
        print(f"{readme}: the short session is what the program prints, byte for byte")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
