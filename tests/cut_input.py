#!/usr/bin/env python3
"""Ends the input of every recorded session at every byte, and checks each
cut run.

usage: cut_input.py SESSIONS_FOLDER -- COMMAND...

COMMAND... runs the program. A session is cut after each of its bytes (and
before the first). Every cut run must exit with status 0, print nothing on
standard error, and print exactly what the dialogue model prints for the
cut input: up to the prompt at which the input ran out, then one line end.
A word that the end of input closes counts as typed. So the end of input
drops nothing that was read and acts on nothing that was not. The names
session shows a word cut inside a character and names of control
characters, each cut in turn.
"""
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ beside the drivers
import dialogue  # beside this file
import harness


def main(argv):
    (folder,), command = harness.command_line(argv[1:], __doc__)
    started = time.monotonic()
    sessions = harness.recorded(folder)
    cuts = [harness.Session(f"{s.name} cut after {len(given)} bytes "
                            f"(input ends ...{given[-30:]!r})",
                            given, dialogue.expected_output(given), 0)
            for s in sessions for given in (s.given[:cut] for cut in range(len(s.given) + 1))]
    failures = harness.check_all(command, cuts)
    print(f"{len(cuts)} cut points in {len(sessions)} sessions, "
          f"{time.monotonic() - started:.1f} s")
    if not sessions:
        failures.append(f"no sessions in {folder}")
    elif failures:
        print(f"{len(failures)} failures; the first ones:")
    return harness.verdict(failures, most=10)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
