"""What the test drivers and the benchmark share: the recorded sessions, the
programs a driver starts, with nothing of them left when it has gone, one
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
import json
import os
import pathlib
import random
import re
import selectors
import signal
import subprocess
import sys
import tempfile
import threading
import time
from typing import NamedTuple

sys.dont_write_bytecode = True  # no __pycache__ beside the drivers
import dialogue  # beside this file

# NAME.in is typed, NAME.out is what must come back, and NAME.status the
# exit status, where it is not 0 (a session without one ends with 0).
SESSIONS = pathlib.Path(__file__).resolve().parent / "sessions"

PIPE_BYTES = 65536  # what a pipe holds before a write to it waits

# The most that a run may write, standard output and error together, beyond
# what its test expects. The longest output of a test is odd_streams.py's
# long session, under 1 MB; one that goes on this far goes on for ever, and
# is stopped there, before it costs the driver memory. (A driver keeps at
# most this, and a copy, for each run it has going at once.)
MOST_OUTPUT = 8 * 1024 * 1024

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
    status = path.with_suffix(".status")
    return Session(path.name, path.with_suffix(".in").read_bytes(),
                   path.with_suffix(".out").read_bytes(),
                   int(status.read_text().strip()) if status.exists() else 0)


def recorded(folder=SESSIONS):
    """Every recorded session in `folder`, by name."""
    return [load(typed.with_suffix("")) for typed in sorted(pathlib.Path(folder).glob("*.in"))]


def verdict(problems, passed=None, most=None):
    """The end of a driver's main: prints its problems, the first `most`
    of them if given, or else `passed`, what held (if there is anything to
    say); returns the driver's exit status, 1 with a problem, else 0."""
    if problems:
        print("\n".join(problems[:most]))
        return 1
    if passed:
        print(passed)
    return 0


def command_line(argv, usage):
    """A driver's arguments before "--", and the command after it; else
    the run ends with `usage` (the driver's own page)."""
    if "--" not in argv or argv.index("--") == len(argv) - 1:
        raise SystemExit(usage.strip())
    split = argv.index("--")
    return argv[:split], argv[split + 1:]


# ------------------------------------------------ what a driver starts --

# Every program that a driver starts runs in a session of its own, so that
# all it starts in turn (strace's or valgrind's program, wine's processes)
# is one process group, killed at once when the run is over, hangs or
# writes too much. A driver may itself be killed without warning: ctest
# ends one that outlasts its timeout with SIGKILL, it and the processes
# whose parent it is, and no more. So the first program a driver starts
# starts a watcher too, a process that is not its child and reads a pipe
# from it: each group as it starts and ends, and each command that undoes
# what left its group (a tmux server). When the pipe closes, the driver has
# gone, however it went, and the watcher kills the groups still there and
# runs the commands.

_watcher = None          # the watcher process, once started
_watcher_pipe = None     # the write end of its pipe
_watcher_lock = threading.Lock()


def _tell_watcher(line=None):
    """Sends `line` to the watcher, started first if need be."""
    global _watcher, _watcher_pipe
    with _watcher_lock:
        if _watcher is None:
            read_end, _watcher_pipe = os.pipe()
            _watcher = subprocess.Popen(
                [sys.executable, __file__, "watch"], stdin=read_end, stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL, start_new_session=True)
            os.close(read_end)
            _watcher.wait()  # it has left the watcher, its child, to go on alone
        if line is not None:
            os.write(_watcher_pipe, line.encode() + b"\n")


def watch():
    """The watcher: reads what the driver tells it until the driver has
    gone, then ends what the driver left."""
    if os.fork():
        os._exit(0)
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    signal.signal(signal.SIGHUP, signal.SIG_IGN)
    groups, commands = set(), []
    for line in sys.stdin.buffer:
        kind, rest = line[:1], line[1:].strip()
        if kind == b"+":
            groups.add(int(rest))
        elif kind == b"-":
            groups.discard(int(rest))
        elif kind == b"!":
            commands.append(json.loads(rest))
    for group in groups:
        with contextlib.suppress(OSError):
            os.killpg(group, signal.SIGKILL)
    for command in commands:
        with contextlib.suppress(OSError, subprocess.SubprocessError):
            subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=HANG_SECONDS)


def start(command, **how):
    """Starts `command` (a list) as subprocess.Popen does, in a session of
    its own that the watcher knows of; end it with stop()."""
    _tell_watcher()  # the watcher is there before the child
    child = subprocess.Popen(command, start_new_session=True, **how)
    _tell_watcher(f"+{child.pid}")
    return child


def adopt(group):
    """Has the watcher kill process group `group`, which the driver did not
    start itself, if it is still there when the driver has gone."""
    _tell_watcher(f"+{group}")


def release(group):
    """Tells the watcher that process group `group`, adopted, has ended."""
    _tell_watcher(f"-{group}")


def when_gone(command):
    """Has the watcher run `command` when the driver has gone."""
    _tell_watcher("!" + json.dumps([str(word) for word in command]))


def _has_exited(child):
    """Whether `child` has exited. The exit is left for stop() to collect:
    until then its pid, its group's id, is not free for another process."""
    try:
        return child.returncode is not None or \
            os.waitid(os.P_PID, child.pid, os.WEXITED | os.WNOWAIT | os.WNOHANG) is not None
    except ChildProcessError:  # collected already
        return True


def _exited(child, deadline):
    """Waits until `child` has exited, or until the deadline (None: for
    ever); whether it has."""
    delay = 0.0005
    while not _has_exited(child):
        if deadline is not None and time.monotonic() >= deadline:
            return False
        time.sleep(delay if deadline is None else min(delay, max(0.0, deadline - time.monotonic())))
        delay = min(2 * delay, 0.05)
    return True


def stop(child):
    """Kills all that is left of `child`'s process group, and collects its
    exit status. (Unless that is collected already: its pid, the group's
    id, may then be another process's. Drivers wait with wait() or
    collect(), which leave it to this.)"""
    if child.returncode is None:
        with contextlib.suppress(ProcessLookupError, PermissionError):
            os.killpg(child.pid, signal.SIGKILL)
        child.wait()
    if not getattr(child, "forgotten", False):
        _tell_watcher(f"-{child.pid}")
        child.forgotten = True


def wait(child, timeout=HANG_SECONDS):
    """Waits until `child` exits, then stops what is left of its group;
    returns its exit status. When it has not exited within `timeout`
    seconds (None: no limit), raises subprocess.TimeoutExpired and leaves
    it running."""
    if not _exited(child, None if timeout is None else time.monotonic() + timeout):
        raise subprocess.TimeoutExpired(child.args, timeout)
    stop(child)
    return child.returncode


def collect(child, timeout=HANG_SECONDS, most=MOST_OUTPUT, elsewhere=None):
    """What `child` writes to its standard output and error, those of them
    that are pipes, until it has exited and they are quiet (what it started
    may hold them open); then stops what is left of its group, and closes
    the pipes.
    Returns (output, error, flooded), None for a stream that is no pipe;
    flooded is None, or `most` when the two together, and elsewhere() if
    given (what the run has written to a file, say), came to more than
    `most` bytes, and the run was stopped there. A run that outlasts
    `timeout` seconds (None: no limit) is stopped, and
    subprocess.TimeoutExpired raised."""
    deadline = None if timeout is None else time.monotonic() + timeout
    elsewhere = elsewhere or (lambda: 0)
    kept = [None if s is None else bytearray() for s in (child.stdout, child.stderr)]
    flooded = None
    try:
        with selectors.DefaultSelector() as selector:
            for stream, into in zip((child.stdout, child.stderr), kept):
                if stream is not None:
                    selector.register(stream.fileno(), selectors.EVENT_READ, into)
            while selector.get_map() and flooded is None:
                left = None if deadline is None else deadline - time.monotonic()
                if left is not None and left <= 0:
                    raise subprocess.TimeoutExpired(child.args, timeout)
                ready = selector.select(0.1 if left is None else min(left, 0.1))
                for key, _ in ready:
                    got = os.read(key.fd, 65536)
                    if not got:
                        selector.unregister(key.fd)
                    key.data.extend(got)
                if sum(len(k) for k in kept if k is not None) + elsewhere() > most:
                    flooded = most
                elif not ready and _has_exited(child):
                    break
        if flooded is None and not _exited(child, deadline):
            raise subprocess.TimeoutExpired(child.args, timeout)
    finally:
        stop(child)
        for stream in (child.stdout, child.stderr):
            if stream is not None:
                stream.close()
    out, err = (None if k is None else bytes(k) for k in kept)
    return out, err, flooded


# ------------------------------------------------------------ one run --

def run(command, given=None, through_pipe=False, timeout=HANG_SECONDS, most=MOST_OUTPUT,
        elsewhere=None, **how):
    """Runs `command` (a program, or a list) with `given` as its standard
    input: from a file, or from a pipe that holds all of it and is closed
    before the program starts. Either way the program reads the same
    blocks whatever the load of the machine. Standard output and error are
    captured unless `how` sends them elsewhere.

    The run is a process group of its own (start()), and all of it is
    killed when the program exits. When the run outlasts `timeout` it is
    killed and subprocess.TimeoutExpired raised. When it writes more than
    `most` bytes (with elsewhere(), as collect() counts) it is killed
    there; the result's `flooded` says so, and problems() reports it.
    When the input came from a file, the result's `consumed` is how far
    the program read it."""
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
        child = start(command, **how)
        out, err, flooded = collect(child, timeout, most, elsewhere)
        done = subprocess.CompletedProcess(command, child.returncode, out, err)
        done.flooded = flooded
        # The file offset is shared with the program.
        done.consumed = os.lseek(typed.fileno(), 0, os.SEEK_CUR) if typed else None
        return done


# The program prints its menu before it reads a word, so a run that ends
# with status 0 having written nothing at all never ran it. wine, starting
# a Windows process on a loaded machine, now and then ends it so. Such a
# run says nothing of the program: a session's run is made again, up to
# STARTS times in all, and only then reported, as a run that never started.
STARTS = 3


def run_session(command, given, through_pipe=False, **how):
    """run() of the program on a session's input, made again while it
    never started; the result's `never_started` says whether every run was
    one such."""
    for starts in range(1, STARTS + 1):
        done = run(command, given, through_pipe, **how)
        done.never_started = (done.returncode, done.stdout, done.stderr) == (0, b"", b"")
        if not done.never_started:
            break
        print(f"harness: run {starts} of a session never started the program", file=sys.stderr)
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
    and stderr, and maybe flooded): its exit status, or that it wrote too
    much and was stopped; anything on standard error; and its output,
    unless `expected` is None."""
    found = []
    if getattr(done, "never_started", False):
        return [f"the program never started: status 0 and no output, {STARTS} runs in a row"]
    if getattr(done, "flooded", None):
        found.append(f"wrote more than {done.flooded:,} bytes, far more than expected: "
                     f"stopped there")
    elif done.returncode != status:
        found.append(f"exit status {done.returncode}, expected {status}")
    if done.stderr:
        found.append(f"standard error not empty: {done.stderr[:300]!r}")
    if expected is not None and done.stdout != expected:
        found.append(difference(what, done.stdout, expected, context))
    return found


def check(command, session, through_pipe=False):
    """Plays the session; what is wrong, each line naming the session."""
    return play(command, session, through_pipe)[0]


def play(command, session, through_pipe=False):
    """What is wrong with the session's run, and whether it hung ("hung")
    or wrote too much ("flooded")."""
    try:
        done = run_session(command, session.given, through_pipe,
                           most=len(session.expected) + MOST_OUTPUT)
    except subprocess.TimeoutExpired as hang:
        return [f"{session.name}: hung: still running after {hang.timeout:g} s"], "hung"
    found = [f"{session.name}: {p}" for p in problems(done, session.status, session.expected)]
    return found, "flooded" if done.flooded else None


def check_all(command, sessions, through_pipe=False, workers=None):
    """Plays the sessions, `workers` at a time (one per core unless told);
    what is wrong. Once one run has hung or flooded, the others are not
    started: a program that does so once would at most of them, and the
    test would take hours, or pass gigabytes through its pipes."""
    stopped = []  # how the first run that hung or flooded ended

    def one(session):
        if stopped:
            return [f"{session.name}: not run after another run {stopped[0]}"]
        found, how = play(command, session, through_pipe)
        if how:
            stopped.append(how)
        return found

    with concurrent.futures.ThreadPoolExecutor(workers or os.cpu_count() or 4) as pool:
        return [p for found in pool.map(one, sessions) for p in found]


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
        """A name of 1 to NAME_LENGTH letters, or of `length` letters; in a
        varied session now and then another one that the register takes."""
        if length is None and self.varied and self.chance(0.3):
            return self.one_of(TAKEN_NAMES)
        if length is None:
            length = 1 + self.below(dialogue.NAME_LENGTH)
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
        too_long = dialogue.NAME_LENGTH + 1 + self.below(3)
        return [people, f + 1, r + 1] + names + [self.refused_name(too_long)]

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
        return [choice, f + 1, r + 1, self.rooms[f][r][x],
                self.refused_name(dialogue.NAME_LENGTH + 1)]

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


if __name__ == "__main__" and sys.argv[1:] == ["watch"]:
    watch()
