"""What the test drivers and the benchmark share: the recorded sessions, one
run of the program and how it is held to what it must print, the Windows
line ends, the peak memory of a running program, the random desk sessions,
the one timeout that tells a hang, and the time that reproducible builds
carry.

What the program must print comes from dialogue.py, which holds every text
and capacity of the dialogue; this module runs, compares and makes input.

Every driver takes the command that runs the program last, after "--": the
program, or the program under an emulator.
"""
import concurrent.futures
import contextlib
import os
import pathlib
import random
import re
import signal
import subprocess
import sys
import tempfile
import threading
from typing import NamedTuple

sys.dont_write_bytecode = True  # no __pycache__ beside the drivers
import dialogue  # noqa: E402  (beside this file)

# NAME.in is typed, NAME.out and NAME.status are what must come back.
SESSIONS = pathlib.Path(__file__).resolve().parent / "sessions"

PAGE = 4096
PIPE_BYTES = 65536  # what a pipe holds before a write to it waits

# A run of a session takes milliseconds here, and a few seconds at most
# under wine or valgrind on a machine loaded with six busy loops per core.
# One that goes on this long hangs. Every wait in the tests is bounded by
# this or a multiple of it, and tests/CMakeLists.txt reads it from here to
# set ctest's timeouts above it.
HANG_SECONDS = 120

# The SOURCE_DATE_EPOCH of the builds that must give the same bytes, the
# Debian package's and the Windows ZIP's. Any fixed time will do; even,
# since a ZIP's times have a resolution of two seconds.
EPOCH = 1798761600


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


def command_line(argv, usage):
    """A driver's arguments before "--", and the command after it; else
    the run ends with `usage` (the driver's own page)."""
    if "--" not in argv or argv.index("--") == len(argv) - 1:
        raise SystemExit(usage.strip())
    split = argv.index("--")
    return argv[:split], argv[split + 1:]


# ------------------------------------------------------------ one run --

def run(command, given=None, through_pipe=False, timeout=HANG_SECONDS, **how):
    """Runs `command` (a program, or a list) with `given` as its standard
    input: from a file, or from a pipe that holds all of it and is closed
    before the program starts. Either way the program reads the same
    blocks whatever the load of the machine. Standard output and error are
    captured unless `how` sends them elsewhere.

    The run is a process group of its own, and all of it is killed when it
    outlasts `timeout` (then subprocess.TimeoutExpired is raised): strace
    or wine would leave the program running. When the input came from a
    file, the result's `consumed` is how far the program read it."""
    command = [command] if isinstance(command, (str, pathlib.Path)) else list(command)
    how = {"stdout": subprocess.PIPE, "stderr": subprocess.PIPE, **how}
    with contextlib.ExitStack() as stack:
        typed = None
        if given is not None and through_pipe:
            if len(given) > PIPE_BYTES:
                raise ValueError(f"{len(given)} bytes do not fit in a pipe")
            read_end, write_end = os.pipe()
            os.write(write_end, given)
            os.close(write_end)
            stack.callback(os.close, read_end)
            how["stdin"] = read_end
        elif given is not None:
            typed = stack.enter_context(tempfile.TemporaryFile())
            typed.write(given)
            typed.seek(0)
            how["stdin"] = typed
        with subprocess.Popen(command, start_new_session=True, **how) as child:
            try:
                out, err = child.communicate(timeout=timeout)
            except subprocess.TimeoutExpired:
                os.killpg(child.pid, signal.SIGKILL)
                child.communicate()
                raise
        done = subprocess.CompletedProcess(command, child.returncode, out, err)
        # The file offset is shared with the program.
        done.consumed = os.lseek(typed.fileno(), 0, os.SEEK_CUR) if typed else None
        return done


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


def problems(done, status, expected, what="the output", context=40):
    """What is wrong with a finished run (anything with returncode, stdout
    and stderr): its exit status, anything on standard error, and its
    output, unless `expected` is None."""
    found = [] if done.returncode == status else [
        f"exit status {done.returncode}, expected {status}"]
    if done.stderr:
        found.append(f"standard error not empty: {done.stderr[:300]!r}")
    if expected is not None and done.stdout != expected:
        found.append(difference(what, done.stdout, expected, context))
    return found


def check(command, session, through_pipe=False):
    """Plays the session; what is wrong, each line naming the session."""
    return play(command, session, through_pipe)[0]


def play(command, session, through_pipe=False):
    """What is wrong with the session's run, and whether it hung."""
    try:
        done = run(command, session.given, through_pipe)
    except subprocess.TimeoutExpired as hang:
        return [f"{session.name}: hung: still running after {hang.timeout:g} s"], True
    return [f"{session.name}: {p}" for p in problems(done, session.status, session.expected)], False


def check_all(command, sessions, through_pipe=False, workers=None):
    """Plays the sessions, `workers` at a time (one per core unless told);
    what is wrong. Once one run has hung the others are not started: a
    program that hangs once would hang at most of them, and the test would
    take hours."""
    hung = threading.Event()

    def one(session):
        if hung.is_set():
            return [f"{session.name}: not run after another run hung"]
        found, hanging = play(command, session, through_pipe)
        if hanging:
            hung.set()
        return found

    with concurrent.futures.ThreadPoolExecutor(workers or os.cpu_count() or 4) as pool:
        return [p for found in pool.map(one, sessions) for p in found]


def most_write_calls(out_bytes, in_bytes):
    """The most write calls a run on input read from a file may make: one
    per page of output and one per page of input, and the last flush.
    Answers typed ahead must not cost a flush each."""
    return out_bytes // PAGE + in_bytes // PAGE + 1


def crlf(text: bytes) -> bytes:
    """`text` with each line end as CR LF: as the Windows program prints it,
    as Notepad saves a file, and as a terminal shows what a program writes."""
    return text.replace(b"\n", b"\r\n")


def as_on_windows(session):
    """A session as the Windows program prints it."""
    return session._replace(expected=crlf(session.expected))


def peak_resident_kib(pid):
    """The peak resident size of a running process (VmHWM); None once it
    has ended. The rusage of a child is no use for this: its peak starts
    from the resident size of the Python process that forked it."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except FileNotFoundError:
        pass
    return None


# ----------------------------------------------------- random sessions --

# A session is a script of menu operations, one a line with its continue
# answer at the end, as a day's bookings would be piped in. The four kinds,
# bookings, cancellations, name changes and tables, are drawn equally often;
# a booking drawn while the hostel is three-quarters full becomes a
# cancellation, so that bookings (of 1.7 guests on average) and
# cancellations (of one) keep the hostel between empty and full. The
# generator keeps its own copy of who is in which room, with the cots of
# dialogue.py, so that the operations take the real paths: bookings go into
# rooms with enough vacant cots, cancellations and name changes name a
# guest who is there. A share of the operations is refused on purpose: a
# full room, a floor or room out of range, a word that is no number, a name
# refused, a guest not there, an invalid menu choice.
#
# The benchmark's sessions are plain: ASCII names, one blank between words,
# one line end after each operation. A varied session, as the model
# sessions use, also types numbers with signs and leading zeros, names in
# several scripts, refused names of every kind, blanks of every kind, and
# other answers that end the run.
#
# Only random.Random.random() is used, whose sequence Python keeps the same
# from version to version, so a seed gives the same session everywhere.

REFUSED = 1 / 12  # the benchmark's share of operations refused on purpose
COTS = dialogue.FLOORS * sum(dialogue.CAPACITY)
MOST_GUESTS = COTS * 3 // 4  # above this, a booking turns into a cancellation

SYLLABLES = ("an", "bo", "ca", "da", "el", "fi", "ga", "ha", "io", "ju", "ka",
             "li", "mo", "na", "ol", "pe", "ra", "si", "to", "ul", "va", "yo")

# Names of a varied session beside the syllables: letters of two, three and
# four bytes, signs from U+00A1 to U+00BF, a byte that is no UTF-8, names
# that differ in one letter; and names the register refuses, for their
# length or their control characters (an arrow key among them).
ODD_NAMES = [text.encode() if isinstance(text, str) else text for text in (
    "Françoise", "François", "Мария", "Ольга", "\U0001F600", "Zoë", "ÅÄÖåäöÆØæ",
    b"Fran\xe7oise", "가나다라마바사아자", "小林", "Ａｎｎ", "¡Olé¿", "«Ann»", "°º©£",
    "abcdefghij", "가나다라마바사아자차", "Мария" * 8, "q" * 40, "a\x1bb", "\x7f",
    "x\u009by", "Hal\x1b[D", "Ann\x01")]


def taken(name):
    """Whether the register takes `name` as a guest's name."""
    return dialogue.Console(name + b" ").name() is not None


TAKEN_NAMES = [n for n in ODD_NAMES if taken(n)]
REFUSED_NAMES = [n for n in ODD_NAMES if not taken(n)]
# Words that are no number, and numbers beyond 32 bits.
NO_NUMBERS = (b"abc", b"3.5", b"2x", b"+", b"-", b"+-1", b"1e3", b"99999999999",
              b"2147483648", b"-2147483649")
BLANKS = (b" ", b" ", b" ", b"\t", b"\n", b"\r\n", b"  \t", b"\v", b"\f")
LINE_ENDS = (b"\n", b"\n", b"\r\n")
# Continue answers that end the run: every one but Y and y.
LAST_ANSWERS = ("n", "N", "z", "{", "~", "0", "\xe9".encode("latin-1"), "é".encode())


class Generator:
    def __init__(self, seed, refused=REFUSED, varied=False):
        self.rng = random.Random(seed)
        self.refused = refused  # the share of operations refused on purpose
        self.varied = varied
        # rooms[f][r]: the three name slots of room r + 1 on floor f + 1,
        # b"" for a free one, filled the way the desk fills them.
        self.rooms = [[[b"", b"", b""] for _ in dialogue.CAPACITY]
                      for _ in range(dialogue.FLOORS)]
        self.guests = 0

    # ------------------------------------------------------------ drawing --

    def below(self, n):
        return int(self.rng.random() * n)

    def one_of(self, items):
        return items[self.below(len(items))]

    def chance(self, p):
        return self.rng.random() < p

    def name(self, length=None):
        """A name of 1 to 9 letters, or of `length` letters; in a varied
        session now and then another one that the register takes."""
        if length is None and self.varied and self.chance(0.3):
            return self.one_of(TAKEN_NAMES)
        if length is None:
            length = 1 + self.below(9)
        text = ""
        while len(text) < length:
            text += self.one_of(SYLLABLES)
        return text[:length].capitalize().encode()

    def refused_name(self, length):
        """A name of `length` letters, too long; in a varied session often
        another one that the register refuses."""
        if self.varied and self.chance(0.6):
            return self.one_of(REFUSED_NAMES)
        return self.name(length)

    def absent(self, f, r, name):
        """A name that is not in room r + 1 of floor f + 1: in a varied
        session often one that differs from the guest's `name` a little."""
        slots = self.rooms[f][r]
        if self.varied and self.chance(0.6):
            near = [n for n in (name.swapcase(), name[:-1], name + b"a") if n and n not in slots]
            if near:
                return self.one_of(near)
        return b"Nobody"  # no syllables make this name

    def no_number(self, plain):
        return self.one_of(plain + NO_NUMBERS if self.varied else plain)

    def word(self, token):
        """How a token of an operation is typed: a number, in a varied
        session now and then with a sign or leading zeros."""
        if isinstance(token, bytes):
            return token
        if isinstance(token, str):
            return token.encode()
        if self.varied and self.chance(0.2):
            return self.one_of((b"+%d", b"0%d", b"00%d")) % token if token >= 0 else \
                b"-0%d" % -token
        return b"%d" % token

    def vacant(self, f, r):
        return self.rooms[f][r].count(b"") - (3 - dialogue.CAPACITY[r])

    def present(self):
        """Every guest as (floor, room, slot)."""
        return [(f, r, x) for f in range(dialogue.FLOORS) for r in range(len(dialogue.CAPACITY))
                for x, slot in enumerate(self.rooms[f][r]) if slot]

    def lowest(self, f, r, name):
        return self.rooms[f][r].index(name)

    # --------------------------------------------------------- operations --

    def booking(self):
        people = self.one_of((1, 1, 1, 2, 2, 3))
        fitting = []
        while not fitting:
            fitting = [(f, r) for f in range(dialogue.FLOORS) for r in range(len(dialogue.CAPACITY))
                       if self.vacant(f, r) >= people]
            if not fitting:
                people -= 1
        if self.chance(self.refused):
            return self.refused_booking(people)
        f, r = self.one_of(fitting)
        names = [self.name() for _ in range(people)]
        slots = self.rooms[f][r]
        for name in names:
            slots[slots.index(b"")] = name
        self.guests += people
        return [people, f + 1, r + 1] + names

    def refused_booking(self, people):
        how = self.below(5)
        if how == 0:
            full = [(f, r) for f in range(dialogue.FLOORS) for r in range(len(dialogue.CAPACITY))
                    if self.vacant(f, r) < 3]
            f, r = self.one_of(full)
            return [3, f + 1, r + 1]  # fewer cots than guests
        if how == 1:
            return [people, self.one_of((0, 4, -1, 2147483647, -2147483648)[:5 if self.varied
                                                                            else 3])]
        if how == 2:
            return [people, 1 + self.below(dialogue.FLOORS), self.one_of((0, 10, 99))]
        if how == 3:
            return [people, self.no_number(("abc", "3.5", "2x"))]
        # A name refused: the booking stops there, and the names after it
        # are never asked for.
        f, r = self.one_of([(f, r) for f in range(dialogue.FLOORS)
                            for r in range(len(dialogue.CAPACITY)) if self.vacant(f, r) >= people])
        names = [self.name() for _ in range(self.below(people))]
        return [people, f + 1, r + 1] + names + [self.refused_name(10 + self.below(3))]

    def cancellation(self):
        if self.chance(self.refused):
            return self.refused_guest(5)
        f, r, x = self.one_of(self.present())
        name = self.rooms[f][r][x]
        self.rooms[f][r][self.lowest(f, r, name)] = b""
        self.guests -= 1
        return [5, f + 1, r + 1, name]

    def name_change(self):
        if self.chance(self.refused):
            return self.refused_guest(6)
        f, r, x = self.one_of(self.present())
        old = self.rooms[f][r][x]
        new = self.name()
        self.rooms[f][r][self.lowest(f, r, old)] = new
        return [6, f + 1, r + 1, old, new]

    def refused_guest(self, choice):
        how = self.below(4 if choice == 6 else 3)
        if how == 0:
            return [choice, self.one_of((0, 4))]
        if how == 1:
            return [choice, 1 + self.below(dialogue.FLOORS), self.one_of((0, 10))]
        f, r, x = self.one_of(self.present())
        if how == 2:
            return [choice, f + 1, r + 1, self.absent(f, r, self.rooms[f][r][x])]
        return [choice, f + 1, r + 1, self.rooms[f][r][x], self.refused_name(10)]

    def operation(self):
        kind = self.below(4)
        if self.chance(self.refused / 4):
            return [self.one_of((0, 7, "x", 66, -1, "4x")[:6 if self.varied else 3])]
        if kind == 0 and self.guests >= MOST_GUESTS:
            kind = 1
        if kind in (1, 2) and self.guests == 0:
            kind = 0
        if kind == 0:
            return self.booking()
        if kind == 1:
            return self.cancellation()
        if kind == 2:
            return self.name_change()
        return [4]

    def line(self, tokens):
        words = [self.word(t) for t in tokens]
        if not self.varied:
            return b" ".join(words) + b"\n"
        return b"".join(w + self.one_of(BLANKS) for w in words[:-1]) + words[-1] + \
            self.one_of(LINE_ENDS)


def generate(ops, seed, refused=REFUSED, varied=False):
    """The typed bytes of a session of `ops` menu operations. With `refused`
    0 nothing is refused: every operation takes its real path."""
    g = Generator(seed, refused, varied)
    typed = b""
    for i in range(ops):
        answer = "n" if i == ops - 1 else g.one_of(("y", "y", "y", "Y"))
        if varied and i == ops - 1:
            answer = g.one_of(LAST_ANSWERS)
        typed += g.line(g.operation() + [answer])
    return typed


def succeeded(output):
    """How many operations the output shows done: bookings, cancellations,
    name changes and tables. (A booking refused at a name counts too; with
    nothing refused there is none.)"""
    return sum(output.count(text) for text in (dialogue.VACANT, dialogue.DELETED,
                                               dialogue.UPDATED, dialogue.FLOOR_TITLE + b"1 "))


def model_sessions(count, seed):
    """`count` varied sessions of 1 to 20 operations made from `seed`, with
    what the dialogue model prints for them. A quarter of the operations
    are refused, but in every tenth session none is; three in ten sessions
    are cut short at a random byte. The generator must stay in step with
    the register: each session with nothing refused and not cut must show
    every one of its operations done."""
    sessions = []
    for n in range(count):
        rng = random.Random(seed * 100_000 + n)
        ops = 1 + int(rng.random() * 20)
        refused = 0 if n % 10 == 0 else 0.25
        typed = generate(ops, seed * 100_000 + n, refused, varied=True)
        cut = rng.random() < 0.3
        if cut:
            typed = typed[:int(rng.random() * (len(typed) + 1))]
        expected = dialogue.expected_output(typed)
        if refused == 0 and not cut and succeeded(expected) != ops:
            raise AssertionError(f"random session {n} of seed {seed}: {succeeded(expected)} "
                                 f"of its {ops} operations done, though none was refused: "
                                 f"{typed!r}")
        sessions.append(Session(f"random session {n} of seed {seed} ({typed[:60]!r}...)",
                                typed, expected, 0))
    return sessions


def optimisation_and_format_problems(name, flags):
    """What is wrong with a compile command's optimisation and format
    checks: a hardened object is optimised (fortify needs it), and our
    -Wformat=2 comes after the hardening's -Wformat, which would lower it."""
    problems = []
    levels = [f for f in flags if re.fullmatch(r"-O.*", f)]
    if not levels or levels[-1] == "-O0":
        problems.append(f"{name} is compiled without optimisation: {levels}")
    formats = [f for f in flags if re.fullmatch(r"-Wformat(=\d+)?", f)]
    if formats and formats[-1] != "-Wformat=2":
        problems.append(f"{name}: the last format level is {formats[-1]}, not -Wformat=2")
    return problems
