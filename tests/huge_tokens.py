#!/usr/bin/env python3
"""Feeds a word of 100 MiB as a name, as a floor number and as a menu choice.

usage: huge_tokens.py [--sanitized] -- COMMAND...

COMMAND... runs the program. Each word is streamed through a pipe in chunks, and the session goes on
after it. Each run must:
- print exactly what the dialogue model prints when the word is only one
  byte longer than the kept part (the shortest word that is cut): the word
  is refused with its own message, showing its kept part, nothing of it is stored,
  and the next answer is read from just after it;
- exit with status 0 and print nothing on standard error;
- peak at under 8 MiB of resident memory. A sanitizer's shadow memory, or
  an emulator that runs the program (its peak is the emulator's), makes that
  figure meaningless, so with --sanitized it is reported, not checked.

The peak is the program's VmHWM (harness.peak_resident_kib), read while it
waits for its last answer.

The number words are zeros then one digit: short, they would be valid
numbers, so only a program that refuses every cut word rejects them.
"""
import concurrent.futures
import contextlib
import os
import select
import subprocess
import sys
import threading
import time

sys.dont_write_bytecode = True  # no __pycache__ beside the drivers
import dialogue  # beside this file
import harness

WORD_BYTES = 100 * 1024 * 1024
CHUNK_BYTES = 1024 * 1024
MEMORY_LIMIT_KIB = 8 * 1024
# Streaming 100 MiB takes a second or two, and a sanitizer build several
# times more; a run that is not over after this long hangs.
RUN_SECONDS = 5 * harness.HANG_SECONDS
# Once all the input is written, the last prompt must show: a program that
# has not shown it this long after hangs.
PROMPT_SECONDS = harness.HANG_SECONDS
# After the word: go on, book room 1 of floor 1, show the table. The booking
# and the table show that the word left the register untouched. The program
# then waits for its last answer, LAST.
AFTER = b" y 1 1 1 Ann y 4 "
LAST = b"n\n"


class Case:
    def __init__(self, name, before, head, fill, last_digit):
        self.name = name          # what the word is answered to
        self.before = before      # the input before the word
        self.head = head          # the word's first bytes
        self.fill = fill          # the byte repeated after them
        self.last_digit = last_digit  # the word's last byte, if any

    def small_session(self):
        tail = self.last_digit
        cut = dialogue.KEPT_LENGTH + 1
        return self.before + (self.head + self.fill * cut)[:cut - len(tail)] + tail + AFTER + LAST


CASES = [
    Case("name", b"1 1 1 ", b"Bartholomew", b"x", b""),
    Case("floor number", b"1 ", b"", b"0", b"1"),
    Case("menu choice", b"", b"", b"0", b"4"),
]


class HugeRun:
    """One run on a case's huge session, checked against `expected`, the
    output of its small session."""

    def __init__(self, command, case, expected):
        self.problems = []
        self.peak_kib = None
        self.flooded = None
        self.out, self.err = bytearray(), bytearray()
        started = time.monotonic()
        deadline = started + RUN_SECONDS
        child = harness.start(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE)
        self.fed_at = None
        feeder = threading.Thread(target=self.feed, args=(child, case))
        feeder.start()
        self.read_until(child, len(expected), feeder, deadline,
                        lambda: self.fed_at is not None and
                        time.monotonic() > self.fed_at + PROMPT_SECONDS)
        if self.flooded:
            harness.stop(child)
        elif len(self.out) < len(expected):
            self.problems.append("the program stopped short of its last prompt")
        else:
            self.peak_kib = harness.peak_resident_kib(child.pid)
            if self.peak_kib is None:
                self.problems.append("the program ended before its last answer")
        feeder.join(max(0.0, deadline - time.monotonic()))
        if feeder.is_alive():
            self.problems.append(f"still reading after {RUN_SECONDS} s; killed")
            harness.stop(child)
            feeder.join()
        elif not self.flooded:
            try:
                child.stdin.write(LAST)
                child.stdin.close()
            except BrokenPipeError:
                pass
        try:
            if not self.flooded:
                out, err, flooded = harness.collect(
                    child, max(0.0, deadline - time.monotonic()),
                    most=harness.MOST_OUTPUT - len(self.out) - len(self.err))
                self.out += out
                self.err += err
                self.flooded = flooded and harness.MOST_OUTPUT
        except subprocess.TimeoutExpired:
            self.problems.append(f"still running after {RUN_SECONDS} s; killed")
        for stream in (child.stdin, child.stdout, child.stderr):
            with contextlib.suppress(BrokenPipeError):
                stream.close()
        self.status = child.returncode
        self.seconds = time.monotonic() - started

    def feed(self, child, case):
        try:
            child.stdin.write(case.before + case.head)
            chunk = case.fill * CHUNK_BYTES
            left = WORD_BYTES - len(case.head) - len(case.last_digit)
            while left > 0:
                child.stdin.write(chunk if left >= len(chunk) else chunk[:left])
                left -= len(chunk)
            child.stdin.write(case.last_digit + AFTER)
            child.stdin.flush()
            self.fed_at = time.monotonic()
        except (BrokenPipeError, ValueError):
            if not self.flooded:
                self.problems.append("the program stopped reading before the end of its input")

    def read_until(self, child, size, feeder, deadline, given_up):
        """Reads the output and the error until the output holds `size`
        bytes and the feeder is done, until both end, or until the deadline
        passes or given_up() holds. A faulty program may echo the whole
        word: one that writes more than harness.MOST_OUTPUT bytes is
        flooded, and read no more."""
        kept = {child.stdout.fileno(): self.out, child.stderr.fileno(): self.err}
        while (kept and (len(self.out) < size or feeder.is_alive())
               and time.monotonic() < deadline and not given_up()):
            ready, _, _ = select.select(list(kept), [], [], 0.1)
            for fd in ready:
                got = os.read(fd, 65536)
                if not got:
                    del kept[fd]
                kept.get(fd, bytearray()).extend(got)
            if len(self.out) + len(self.err) > harness.MOST_OUTPUT:
                self.flooded = harness.MOST_OUTPUT
                return


def check(command, case, sanitized):
    expected = dialogue.expected_output(case.small_session())
    run = HugeRun(command, case, expected)
    peak = f"{run.peak_kib} KiB" if run.peak_kib is not None else "not measured"
    report = f"{case.name}: a word of {WORD_BYTES} bytes, peak resident {peak}, {run.seconds:.1f} s"
    done = subprocess.CompletedProcess(command, run.status, bytes(run.out), bytes(run.err))
    done.flooded = run.flooded
    problems = run.problems + harness.problems(
        done, 0, expected, context=150,
        what=f"the output, held to that with a word of {dialogue.KEPT_LENGTH + 1} bytes,")
    if run.peak_kib is not None and run.peak_kib >= MEMORY_LIMIT_KIB and not sanitized:
        problems.append(f"peak resident {run.peak_kib} KiB, the limit is {MEMORY_LIMIT_KIB} KiB")
    return [report] + [f"{case.name}: {p}" for p in problems]


def main(argv):
    args, command = harness.command_line(argv[1:], __doc__)
    sanitized = "--sanitized" in args
    if sanitized:
        print("sanitizer build or emulator: peak memory is reported, not checked")
    with concurrent.futures.ThreadPoolExecutor(len(CASES)) as pool:
        results = list(pool.map(lambda c: check(command, c, sanitized), CASES))
    for report, *_ in results:
        print(report)
    return harness.verdict(sum((problems for _, *problems in results), []))


if __name__ == "__main__":
    sys.exit(main(sys.argv))
