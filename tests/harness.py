"""What the session tests share: the recorded sessions, one run of the
program, and how a run is held to what it must print.

What the program must print comes from dialogue.py, which holds every text
and capacity of the dialogue; this module only runs and compares. The
benchmark imports it too.
"""
import pathlib
import subprocess
import tempfile
from typing import NamedTuple

# NAME.in is typed, NAME.out and NAME.status are what must come back.
SESSIONS = pathlib.Path(__file__).resolve().parent / "sessions"

PAGE = 4096


class Session(NamedTuple):
    name: str
    given: bytes
    expected: bytes
    status: int


def load(path):
    """The recorded session at `path` (a file name without its suffix)."""
    path = pathlib.Path(path)
    return Session(path.name, path.with_suffix(".in").read_bytes(),
                   path.with_suffix(".out").read_bytes(),
                   int(path.with_suffix(".status").read_text().strip()))


def recorded(folder=SESSIONS):
    """Every recorded session in `folder`, by name."""
    return [load(typed.with_suffix("")) for typed in sorted(pathlib.Path(folder).glob("*.in"))]


def run(command, given, timeout=30, **how):
    """Runs `command` (a program, or a list) with `given` as standard input,
    read from a file, so that it reads the same blocks whatever the load of
    the machine. Standard output and error are captured."""
    command = [command] if isinstance(command, (str, pathlib.Path)) else list(command)
    with tempfile.TemporaryFile() as typed:
        typed.write(given)
        typed.seek(0)
        return subprocess.run(command, stdin=typed, capture_output=True, timeout=timeout, **how)


def first_difference(a: bytes, b: bytes) -> int:
    """Where a and b first differ; the shorter one's length if one starts
    the other."""
    return next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))


def difference(what, got, expected, context=40):
    """Says where `got` parts from `expected`, with the bytes around it."""
    at = first_difference(got, expected)
    return (f"{what} differs at byte {at} ({len(got)} bytes, {len(expected)} expected):\n"
            f"  got      {got[max(0, at - context):at + context]!r}\n"
            f"  expected {expected[max(0, at - context):at + context]!r}")


def problems(done, status, expected, what="the output"):
    """What is wrong with a finished run: its exit status, anything on
    standard error, and its output, unless `expected` is None."""
    found = [] if done.returncode == status else [
        f"exit status {done.returncode}, expected {status}"]
    if done.stderr:
        found.append(f"standard error not empty: {done.stderr[:300]!r}")
    if expected is not None and done.stdout != expected:
        found.append(difference(what, done.stdout, expected))
    return found


def most_write_calls(out_bytes, in_bytes):
    """The most write calls a run on input read from a file may make: one
    per page of output and one per page of input, and the last flush.
    Answers typed ahead must not cost a flush each."""
    return out_bytes // PAGE + in_bytes // PAGE + 1
