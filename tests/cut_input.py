#!/usr/bin/env python3
"""Ends the input of whole sessions at every byte, and checks each cut run.

usage: cut_input.py PROGRAM SESSION.in [SESSION.in ...]

A session is cut after each of its bytes (and before the first). Every cut
run must exit with status 0, print nothing on standard error, and print
exactly this:

- the output of a longer run, up to the prompt at which the cut run's input
  ran out, then one line end;
- or, when the cut falls after the answer that ends the program, the whole
  output of that longer run.

The longer run is the whole session when the cut falls in white space or
just after a word. When the cut falls inside a word, the shortened word must
count as typed, so the longer run is the session with that word shortened
and everything after it kept. Either way the cut run is held to a run that
did not meet the end of its input there, and so shows that the end of input
drops nothing that was read and acts on nothing that was not.

Where a run waited for each answer is read off its output: every read of
the program follows one prompt, so the prompts in a run's output, taken in
order, line up one to one with the reads it made. The continue question
takes one character; every other prompt takes one word. No timing is
involved.
"""
import collections
import concurrent.futures
import os
import re
import subprocess
import sys
import threading
import time

# Far beyond what one short run takes, even under a sanitizer: a run that
# gets this far is hanging.
HANG_SECONDS = 30

# ------------------------------------------------------------ dialogue --

# Bytes that separate words. A zero byte is one too, as a name cannot hold it.
BLANKS = frozenset(b" \t\n\v\f\r\0")

CONTINUE = b"\nDo you want to continue(Y / N) "
PROMPTS = re.compile(b"|".join([
    re.escape(b" Enter your choice : "),
    re.escape(b"Enter floor number : "),
    re.escape(b"\nEnter the floor number : "),
    re.escape(b"\nEnter the room number : "),
    rb"\nEnter name [0-9]+ : ",
    re.escape(b" Enter the room no : "),
    re.escape(b" Enter the name to be delete :"),
    re.escape(b"Enter the name to be updated :"),
    re.escape(b"\nenter updated name : "),
    re.escape(CONTINUE),
]))


# One read of a run: where its prompt ends in the output, and the span of
# input it took, or None when the input had ended there.
Read = collections.namedtuple("Read", "prompt_end span")


def reads(given: bytes, printed: bytes):
    """The reads a run made, worked out from what it was given and printed."""
    found = []
    at = 0
    for prompt in PROMPTS.finditer(printed):
        while at < len(given) and given[at] in BLANKS:
            at += 1
        if at == len(given):
            found.append(Read(prompt.end(), None))
            continue
        end = at + 1
        if prompt.group() != CONTINUE:
            while end < len(given) and given[end] not in BLANKS:
                end += 1
        found.append(Read(prompt.end(), (at, end)))
        at = end
    return found


# ---------------------------------------------------------------- runs --

class Run:
    def __init__(self, given, completed=None, hung=False):
        self.given = given
        self.status = completed.returncode if completed else None
        self.out = completed.stdout if completed else b""
        self.err = completed.stderr if completed else b""
        self.hung = hung


# Once one run has hung, the others are not started: a program that hangs
# at the end of input would hang at most cuts, and the test would take hours.
hang_seen = threading.Event()


def run(program, given):
    if hang_seen.is_set():
        return Run(given, hung=True)
    try:
        completed = subprocess.run([program], input=given, capture_output=True,
                                   timeout=HANG_SECONDS)
    except subprocess.TimeoutExpired:
        hang_seen.set()
        return Run(given, hung=True)
    return Run(given, completed)


# ---------------------------------------------------------------- cuts --

def longer_session(given, whole_reads, cut):
    """The input the cut run is held to: the session itself, or, for a cut
    inside a word, the session with that word ending at the cut."""
    for r in whole_reads:
        if r.span and r.span[0] < cut < r.span[1]:
            rest = given[r.span[1]:]
            # A word that the session's own end closes gets a line end, so
            # that the longer run is not the cut run again.
            return given[:cut] + (rest if rest else b"\n")
    return given


def expected_output(longer, cut):
    """What a run given longer[:cut] must print, from the longer run."""
    for r in reads(longer.given, longer.out):
        if r.span is None or r.span[1] > cut:
            return longer.out[:r.prompt_end] + b"\n"
    return longer.out


def difference(got, expected):
    at = next((i for i, (a, b) in enumerate(zip(got, expected)) if a != b),
              min(len(got), len(expected)))
    return (f"first difference at output byte {at}:\n"
            f"      got      ...{got[max(0, at - 60):at + 40]!r}\n"
            f"      expected ...{expected[max(0, at - 60):at + 40]!r}")


def problems_of(r, expected=None):
    """What is wrong with one run, if anything."""
    if r.hung:
        return [f"hung: still running after {HANG_SECONDS} s, or not run after another hung"]
    found = []
    if r.status != 0:
        found.append(f"exit status {r.status}")
    if r.err:
        found.append(f"standard error: {r.err[:300]!r}")
    if expected is not None and r.out != expected:
        found.append(difference(r.out, expected))
    return found


def main():
    program, sessions = sys.argv[1], sys.argv[2:]
    started = time.monotonic()
    inputs = {}
    for path in sessions:
        with open(path, "rb") as f:
            inputs[path] = f.read()

    with concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 4) as pool:
        runs = {}

        def run_all(givens):
            todo = [g for g in dict.fromkeys(givens) if g not in runs]
            for g, r in zip(todo, pool.map(lambda g: run(program, g), todo)):
                runs[g] = r

        run_all(inputs.values())
        failures = []
        for path, given in inputs.items():
            whole = runs[given]
            for p in problems_of(whole):
                failures.append(f"{path}, whole session: {p}")
            last = [r for r in reads(given, whole.out) if r.span]
            if last and given[last[-1].span[1]:].strip(bytes(BLANKS)):
                failures.append(f"{path}: the run ended before its input did; "
                                f"a cut test needs sessions that it reads through")
        if failures:
            print("\n".join(failures))
            return 1

        cuts = []  # (session path, cut, longer input)
        for path, given in inputs.items():
            whole_reads = reads(given, runs[given].out)
            for cut in range(len(given) + 1):
                cuts.append((path, cut, longer_session(given, whole_reads, cut)))
        run_all([longer for _, _, longer in cuts])
        run_all([inputs[path][:cut] for path, cut, _ in cuts])

    inside_words = 0
    for path, cut, longer in cuts:
        given = inputs[path]
        if longer != given:
            inside_words += 1
            # The shortened session is checked like the whole one.
            for p in problems_of(runs[longer]):
                failures.append(f"{path} with the word at byte {cut} cut short: {p}")
        expected = expected_output(runs[longer], cut)
        for p in problems_of(runs[given[:cut]], expected):
            failures.append(
                f"{path} cut after {cut} bytes (input ends ...{given[max(0, cut - 30):cut]!r}): {p}")

    seconds = time.monotonic() - started
    print(f"{len(cuts)} cut points in {len(inputs)} sessions ({inside_words} inside a word), "
          f"{len(runs)} runs, {seconds:.1f} s")
    if failures:
        print(f"{len(failures)} failures; the first ones:")
        print("\n".join(failures[:10]))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
