#!/usr/bin/env python3
"""Ends the input of every recorded session at every byte, and checks each
cut run.

usage: cut_input.py PROGRAM [SESSIONS_FOLDER]   (default: sessions/ beside it)

A session is cut after each of its bytes (and before the first). Every cut
run must exit with status 0, print nothing on standard error, and print
exactly what the dialogue model prints for the cut input: up to the prompt
at which the input ran out, then one line end. A word that the end of input
closes counts as typed. So the end of input drops nothing that was read and
acts on nothing that was not. The names session shows a word cut inside a
character and names of control characters, each cut in turn.
"""
import concurrent.futures
import os
import subprocess
import sys
import threading
import time

sys.dont_write_bytecode = True  # no __pycache__ beside the drivers
import dialogue  # noqa: E402  (beside this file)
import harness  # noqa: E402

# Far beyond what one short run takes, even under a sanitizer: a run that
# gets this far is hanging.
HANG_SECONDS = 30

# Once one run has hung, the others are not started: a program that hangs
# at the end of input would hang at most cuts, and the test would take hours.
hang_seen = threading.Event()


def problems_of(program, given):
    """What is wrong with the run on `given`, if anything."""
    if hang_seen.is_set():
        return ["not run after another run hung"]
    try:
        done = harness.run(program, given, timeout=HANG_SECONDS)
    except subprocess.TimeoutExpired:
        hang_seen.set()
        return [f"hung: still running after {HANG_SECONDS} s"]
    return harness.problems(done, 0, dialogue.expected_output(given))


def main(program, folder=harness.SESSIONS):
    started = time.monotonic()
    sessions = harness.recorded(folder)
    cuts = [(s.name, s.given[:cut]) for s in sessions for cut in range(len(s.given) + 1)]
    with concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 4) as pool:
        results = pool.map(lambda cut: problems_of(program, cut[1]), cuts)
        failures = [f"{name} cut after {len(given)} bytes (input ends ...{given[-30:]!r}): {p}"
                    for (name, given), found in zip(cuts, results) for p in found]

    print(f"{len(cuts)} cut points in {len(sessions)} sessions, "
          f"{time.monotonic() - started:.1f} s")
    if failures or not sessions:
        print(f"{len(failures)} failures; the first ones:" if failures else
              f"no sessions in {folder}")
        print("\n".join(failures[:10]))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
