#!/usr/bin/env python3
"""Runs a session at a real terminal, answering each prompt once it shows.

usage: terminal.py -- COMMAND...

COMMAND... runs the program. It runs on a pseudo-terminal in its normal
line mode, as it does for a clerk at the desk. The session books two guests,
cancels one, renames the other, shows the table, makes an invalid choice and
ends with Ctrl-D at the start of a line. The test waits for each prompt
before it types the answer, and fails when a prompt has not shown within
harness.HANG_SECONDS while the program waits: a program that keeps its
prompts in its output buffer fails at the very first one. A second, short
run ends with Ctrl-D twice after a word.

Each stretch of output between two answers must be exactly what the
dialogue model prints there. Echo is off, so the screen holds only what the
program wrote.
"""
import fcntl
import os
import pty
import select
import subprocess
import sys
import termios
import time

sys.dont_write_bytecode = True  # no __pycache__ beside the drivers
import dialogue  # beside this file
import harness

# A prompt shows within milliseconds; one that has not shown after this
# long never will.
PROMPT_SECONDS = harness.HANG_SECONDS
CTRL_D = b"\x04"

# The answers, one a line, each typed once its prompt shows.
ANSWERS = [b"2", b"1", b"2", b"Ann", b"Bob", b"y",
           b"5", b"1", b"2", b"Ann", b"y",
           b"6", b"1", b"2", b"Bob", b"Robert", b"y",
           b"4", b"y", b"9", b"Y"]


def replies():
    """(what is typed, what the program prints in reply), from the model:
    each reply is what it prints between two reads."""
    out, reads = dialogue.replay(b"".join(a + b"\n" for a in ANSWERS))
    ends = [r.printed for r in reads] + [len(out)]
    return [(keys, out[a:b]) for keys, a, b in zip([None] + ANSWERS + [CTRL_D], [0] + ends, ends)]


class Terminal:
    def __init__(self, command):
        self.master, slave = pty.openpty()
        mode = termios.tcgetattr(slave)
        mode[3] &= ~termios.ECHO
        termios.tcsetattr(slave, termios.TCSANOW, mode)
        # As from a login shell: the terminal is the program's controlling
        # terminal, in a session of its own.
        self.child = harness.start(
            command, stdin=slave, stdout=slave, stderr=slave,
            preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        os.close(slave)
        self.closed = False
        self.shown = 0  # all that the program has written

    def type(self, keys):
        os.write(self.master, keys if keys == CTRL_D else keys + b"\r")

    @property
    def flooded(self):
        return self.shown > harness.MOST_OUTPUT

    def read_for(self, seconds, enough):
        """Reads what the program writes until enough(new text) holds, the
        terminal closes, or `seconds` pass; returns the new text. Once the
        program has written more than harness.MOST_OUTPUT bytes, it is
        flooded, and read no more."""
        new = bytearray()
        deadline = time.monotonic() + seconds
        while not enough(new) and not self.closed and not self.flooded:
            left = deadline - time.monotonic()
            if left <= 0:
                break
            ready, _, _ = select.select([self.master], [], [], left)
            if not ready:
                continue
            try:
                got = os.read(self.master, 4096)
            except OSError:  # EIO: the program has closed the terminal
                got = b""
            if not got:
                self.closed = True
            new += got
            self.shown += len(got)
        return bytes(new)

    def wait(self):
        """The program's exit status; "still running" once PROMPT_SECONDS
        have passed, or at once when it is flooded."""
        try:
            return harness.wait(self.child, 0 if self.flooded else PROMPT_SECONDS)
        except subprocess.TimeoutExpired:
            return "still running"

    def close(self):
        os.close(self.master)
        harness.stop(self.child)


def flood(term):
    return [f"wrote more than {harness.MOST_OUTPUT:,} bytes: stopped"] if term.flooded else []


def ends_inside_a_word(command):
    """Ctrl-D after a word on the line sends the word; a second Ctrl-D is
    the end of input. A terminal reads on after it, but the run must end
    there, at the next prompt, as it does on a file that ends after the
    word. The terminal keeps the two apart, however fast they come."""
    typed = b"2 1 2 Ann"
    term = Terminal(command)
    try:
        os.write(term.master, typed + CTRL_D + CTRL_D)
        expected = harness.crlf(dialogue.expected_output(typed))
        screen = term.read_for(PROMPT_SECONDS, lambda new: False)
        status = term.wait()
    finally:
        term.close()
    if (screen, status) != (expected, 0):
        return [f"Ctrl-D twice after {typed!r}: {p}" for p in flood(term)] + [
            f"Ctrl-D twice after {typed!r}: status {status}, the terminal showed "
            f"...{screen[-120:]!r}; expected ...{expected[-120:]!r} and status 0"]
    return []


def main(argv):
    _, command = harness.command_line(argv[1:], __doc__)
    failures = ends_inside_a_word(command)
    if failures:
        return harness.verdict(failures)
    term = Terminal(command)
    try:
        for keys, reply in replies():
            if keys is not None:
                term.type(keys)
            # The terminal shows each line end as CR LF.
            expected = harness.crlf(reply)
            new = term.read_for(PROMPT_SECONDS, lambda new: len(new) >= len(expected))
            if new != expected:
                what = "the start of the session" if keys is None else f"typing {keys!r}"
                failures.append(f"after {what}, the terminal showed {new[:300]!r} while the "
                                f"program waited {PROMPT_SECONDS} s; expected {expected!r}")
                break
        if not failures:
            rest = term.read_for(PROMPT_SECONDS, lambda new: False)
            failures += flood(term)
            if rest:
                failures.append(f"more output after Ctrl-D: {rest[:300]!r}")
            status = term.wait()
            if status == "still running":
                if not term.flooded:
                    failures.append(f"still running {PROMPT_SECONDS} s after Ctrl-D")
            elif status != 0:
                failures.append(f"exit status {status} after Ctrl-D")
    finally:
        term.close()
    return harness.verdict(failures, f"{len(ANSWERS)} prompts shown at a terminal and answered, "
                                     f"then Ctrl-D ended the run")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
