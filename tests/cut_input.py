#!/usr/bin/env python3
"""Ends the input of whole sessions at every byte, and checks each cut run.

usage: cut_input.py PROGRAM SESSION.in [SESSION.in ...]

A session is cut after each of its bytes (and before the first). Every cut
run must exit with status 0, print nothing on standard error, and print
exactly what the dialogue model prints for the cut input: up to the prompt
at which the input ran out, then one line end. A word that the end of input
closes counts as typed. So the end of input drops nothing that was read and
acts on nothing that was not.
"""
import concurrent.futures
import os
import subprocess
import sys
import threading
import time

sys.dont_write_bytecode = True  # no __pycache__ beside the drivers
import dialogue  # noqa: E402  (beside this file)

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
        run = subprocess.run([program], input=given, capture_output=True, timeout=HANG_SECONDS)
    except subprocess.TimeoutExpired:
        hang_seen.set()
        return [f"hung: still running after {HANG_SECONDS} s"]
    found = []
    if run.returncode != 0:
        found.append(f"exit status {run.returncode}")
    if run.stderr:
        found.append(f"standard error: {run.stderr[:300]!r}")
    expected = dialogue.expected_output(given)
    if run.stdout != expected:
        at = next((i for i, (a, b) in enumerate(zip(run.stdout, expected)) if a != b),
                  min(len(run.stdout), len(expected)))
        found.append(f"first difference at output byte {at}:\n"
                     f"      got      ...{run.stdout[max(0, at - 60):at + 40]!r}\n"
                     f"      expected ...{expected[max(0, at - 60):at + 40]!r}")
    return found


def main():
    program, sessions = sys.argv[1], sys.argv[2:]
    started = time.monotonic()
    cuts = []  # (session path, cut input)
    for path in sessions:
        with open(path, "rb") as f:
            given = f.read()
        cuts += [(path, given[:cut]) for cut in range(len(given) + 1)]

    with concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 4) as pool:
        results = pool.map(lambda cut: problems_of(program, cut[1]), cuts)
        failures = [f"{path} cut after {len(given)} bytes (input ends ...{given[-30:]!r}): {p}"
                    for (path, given), found in zip(cuts, results) for p in found]

    print(f"{len(cuts)} cut points in {len(sessions)} sessions, "
          f"{time.monotonic() - started:.1f} s")
    if failures:
        print(f"{len(failures)} failures; the first ones:")
        print("\n".join(failures[:10]))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
