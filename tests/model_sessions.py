#!/usr/bin/env python3
"""Plays random sessions on the program, held to what the dialogue model
prints for them.

usage: model_sessions.py COUNT SEED -- COMMAND...

COMMAND... runs the program. COUNT varied sessions are made from SEED
(harness.model_sessions): numbers typed with signs and leading zeros,
names in several scripts, refused names, blanks of every kind, sessions
cut short. Each is read from a pipe that holds all of it before the
program starts, and must give exactly what the model prints, with status
0 and nothing on standard error.
"""
import sys

sys.dont_write_bytecode = True  # no __pycache__ beside the drivers
import harness  # beside this file


def main(argv):
    (count, seed), command = harness.command_line(argv[1:], __doc__)
    sessions = harness.model_sessions(int(count), int(seed))
    failures = harness.check_all(command, sessions, through_pipe=True)
    return harness.verdict(
        failures, f"{len(sessions)} random sessions of seed {seed}, each as the model prints it",
        most=20)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
