#!/usr/bin/env python3
"""Runs a session at a real terminal, answering each prompt once it shows.

usage: terminal.py PROGRAM

The program runs on a pseudo-terminal in its normal line mode, as it does
for a clerk at the desk. The session books two guests, cancels one, renames
the other, shows the table, makes an invalid choice and ends with Ctrl-D at
the start of a line. The test waits for each prompt before it types the
answer, and fails when a prompt has not shown within PROMPT_SECONDS while the
program waits: a program that keeps its prompts in its output buffer fails
at the very first one.

Each stretch of output between two answers must be exactly what the dialogue
prints there, and the whole screen must equal what the same answers give
through a pipe. Echo is off, so the screen holds only what the program wrote.
"""
import fcntl
import os
import pty
import select
import subprocess
import sys
import termios
import time

PROMPT_SECONDS = 10

MENU = (b"\n1.Book a room for 1 person\n2.Book a room for 2person\n3.Book a room for 3 person"
        b"\n4.Display the current status of rooms\n5.cancel a booking\n6.modify\n"
        b" Enter your choice : ")
CONTINUE = b"\nDo you want to continue(Y / N) "
CTRL_D = b"\x04"

# (what is typed, what the program prints in reply). A reply given as a
# tuple is checked by its start and its end only: the table is checked
# whole by the session tests.
SESSION = [
    (None, MENU),
    (b"2", b"\nEnter the floor number : "),
    (b"1", b"\nEnter the room number : "),
    (b"2", b"\nroom is vacant you can apply for room\nEnter name 1 : "),
    (b"Ann", b"\nEnter name 2 : "),
    (b"Bob", CONTINUE),
    (b"y", MENU),
    (b"5", b"Enter floor number : "),
    (b"1", b" Enter the room no : "),
    (b"2", b" Enter the name to be delete :"),
    (b"Ann", b"\nrecord deleted : Ann" + CONTINUE),
    (b"y", MENU),
    (b"6", b"Enter floor number : "),
    (b"1", b" Enter the room no : "),
    (b"2", b"Enter the name to be updated :"),
    (b"Bob", b"\nenter updated name : "),
    (b"Robert", b"\nrecord updated\nprevious name : Bob\nupdated name : Robert" + CONTINUE),
    (b"y", MENU),
    (b"4", (b"-" * 96 + b"\n | Floor number : 1 \t\t",
            b"| room no : 9->Vacant cots->1|  \n " + b"-" * 96 + b"\n " + CONTINUE)),
    (b"y", MENU),
    (b"9", b"\nInvalid choice " + CONTINUE),
    (b"Y", MENU),
    (CTRL_D, b"\n"),
]


def on_screen(text):
    """How the terminal shows text the program wrote: line ends as CR LF."""
    return text.replace(b"\n", b"\r\n")


class Terminal:
    def __init__(self, program):
        self.master, slave = pty.openpty()
        mode = termios.tcgetattr(slave)
        mode[3] &= ~termios.ECHO
        termios.tcsetattr(slave, termios.TCSANOW, mode)
        # As from a login shell: the terminal is the program's controlling
        # terminal, in a session of its own.
        self.child = subprocess.Popen(
            [program], stdin=slave, stdout=slave, stderr=slave, start_new_session=True,
            preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        os.close(slave)
        self.screen = b""
        self.closed = False

    def type(self, keys):
        os.write(self.master, keys if keys == CTRL_D else keys + b"\r")

    def read_for(self, seconds, enough):
        """Reads what the program writes until enough(new text) holds, the
        terminal closes, or `seconds` pass; returns the new text."""
        new = b""
        deadline = time.monotonic() + seconds
        while not enough(new) and not self.closed:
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
        self.screen += new
        return new

    def close(self):
        os.close(self.master)
        if self.child.poll() is None:
            self.child.kill()
        self.child.wait()


def reply_is_complete(expected):
    if isinstance(expected, tuple):
        return lambda new: new.endswith(on_screen(expected[1]))
    return lambda new: len(new) >= len(on_screen(expected))


def reply_matches(new, expected):
    if isinstance(expected, tuple):
        start, end = map(on_screen, expected)
        return new.startswith(start) and new.endswith(end)
    return new == on_screen(expected)


def main():
    program = sys.argv[1]
    term = Terminal(program)
    failures = []
    try:
        typed = b""
        for keys, expected in SESSION:
            if keys is not None:
                term.type(keys)
                typed += b"" if keys == CTRL_D else keys + b"\n"
            new = term.read_for(PROMPT_SECONDS, reply_is_complete(expected))
            if not reply_matches(new, expected):
                what = "the start of the session" if keys is None else f"typing {keys!r}"
                failures.append(f"after {what}, the terminal showed {new!r} while the program "
                                f"waited {PROMPT_SECONDS} s; expected {on_screen(expected)!r}")
                break
        if not failures:
            rest = term.read_for(PROMPT_SECONDS, lambda new: False)
            if rest:
                failures.append(f"more output after Ctrl-D: {rest!r}")
            try:
                status = term.child.wait(PROMPT_SECONDS)
                if status != 0:
                    failures.append(f"exit status {status} after Ctrl-D")
            except subprocess.TimeoutExpired:
                failures.append(f"still running {PROMPT_SECONDS} s after Ctrl-D")
            piped = subprocess.run([program], input=typed, capture_output=True, timeout=60)
            if term.screen != on_screen(piped.stdout):
                failures.append("the screen differs from the output of the same answers "
                                f"through a pipe:\n      screen {term.screen[-200:]!r}\n"
                                f"      piped  {on_screen(piped.stdout)[-200:]!r}")
    finally:
        term.close()
    if failures:
        print("\n".join(failures))
        return 1
    print(f"{len(SESSION) - 2} prompts shown at a terminal and answered, "
          "then Ctrl-D ended the run")
    return 0


if __name__ == "__main__":
    sys.exit(main())
