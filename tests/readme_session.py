#!/usr/bin/env python3
"""The README's short session is what the program prints, byte for byte.

usage: readme_session.py README [PROGRAM]

The first block under "## A short session" starts with the command
`$ printf 'FORMAT' | build/release/hostel`; the lines after it are the
output as a terminal shows it, the blanks at the ends of the prompts
included. printf(1) makes the input from FORMAT. The output must be the
lines of the block exactly, but for the line end of the last one: the block
needs it before its closing fence, while the program ends on its last
prompt.

What the program prints is taken from the dialogue model. With PROGRAM,
the program must print it too, on the same input, and exit with status 0.
"""
import re
import subprocess
import sys

sys.dont_write_bytecode = True  # no __pycache__ beside the drivers
import dialogue  # beside this file
import harness

COMMAND = re.compile(r"\$ printf '([^']*)' \| build/release/hostel")


def shown_session(readme):
    """The command's printf format and the output lines, from README."""
    with open(readme, "rb") as f:
        text = f.read().decode()
    section = text.split("\n## A short session\n", 1)
    if len(section) != 2:
        raise AssertionError("no section \"A short session\"")
    block = re.search(r"^```\n(.*?)^```$", section[1], re.MULTILINE | re.DOTALL)
    if not block:
        raise AssertionError("no block in \"A short session\"")
    command, shown = block[1].split("\n", 1)
    typed = COMMAND.fullmatch(command)
    if not typed:
        raise AssertionError(f"the block starts with no printf into build/release/hostel: "
                             f"{command!r}")
    return typed[1], shown.encode()


def main(readme, program=None):
    try:
        form, shown = shown_session(readme)
    except AssertionError as failure:
        return harness.verdict([f"{readme}: {failure}"])
    given = subprocess.run(["printf", form], capture_output=True, check=True).stdout
    printed = dialogue.expected_output(given)
    if printed + b"\n" != shown:
        return harness.verdict(
            [f"{readme}: " + harness.difference("the session shown", shown, printed + b"\n")])
    failures = harness.problems(harness.run(program, given), 0, printed) if program else []
    return harness.verdict([f"{readme}: {program}: {f}" for f in failures],
                           f"{readme}: the short session is what the program prints, byte for byte")


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
