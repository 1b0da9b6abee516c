#!/usr/bin/env python3
"""Plays sessions on the Windows program, as Windows runs it (under wine).

usage: wine_sessions.py recorded PROGRAM SESSIONS_FOLDER -- RUN...
       wine_sessions.py readme PROGRAM README -- RUN...
       wine_sessions.py model PROGRAM COUNT SEED -- RUN...
       wine_sessions.py streams PROGRAM -- RUN...
       wine_sessions.py package ZIP VERSION SESSION -- RUN...

RUN... is the command that runs a Windows program (wine, as the build's
CMAKE_CROSSCOMPILING_EMULATOR gives it; nothing on Windows itself), and the
program's path follows it.

On Windows the program prints exactly what it prints on POSIX, but for each
line end, which is CR LF; the status and the empty standard error are the
same. The modes:

  recorded  every NAME.in of the folder, compared with NAME.out and
            NAME.status, read from a file
  readme    the README's short session, `printf 'FORMAT' | build/release/hostel`
            and the lines after it
  model     COUNT random sessions made from SEED, read from pipes that hold
            the whole input before the program starts, compared with what
            the dialogue model prints for them
  streams   the standard streams failing: output to a pipe that nobody
            reads, input that cannot be read; each ends the run with status 1
  package   unpacks the ZIP, checks what it holds, and plays SESSION (a
            recorded one, NAME without .in) on the hostel.exe from it
"""
import concurrent.futures
import os
import random
import re
import subprocess
import sys
import tempfile
import zipfile

sys.dont_write_bytecode = True  # no __pycache__ beside the drivers
import dialogue  # noqa: E402  (beside this file)
import harness  # noqa: E402
from readme_session import shown_session as readme_session_shown  # noqa: E402

# Far beyond what one short run takes under wine: a run that gets this far
# is hanging.
HANG_SECONDS = 60


def windows_text(text: bytes) -> bytes:
    return text.replace(b"\n", b"\r\n")


def as_on_windows(session):
    """A session as Windows prints it."""
    return session._replace(expected=windows_text(session.expected))


def play(command, session, through_pipe=False):
    """Runs `command` on the session's input, from a file or from a pipe that
    holds it all before the program starts; returns what is wrong."""
    if through_pipe:
        read_end, write_end = os.pipe()
        os.write(write_end, session.given)  # a session fits in a pipe's buffer
        os.close(write_end)
        stdin = read_end
    else:
        stdin = tempfile.TemporaryFile()
        stdin.write(session.given)
        stdin.seek(0)
    try:
        run = subprocess.run(command, stdin=stdin, capture_output=True, timeout=HANG_SECONDS)
    except subprocess.TimeoutExpired:
        return [f"{session.name}: still running after {HANG_SECONDS} s"]
    finally:
        os.close(stdin) if through_pipe else stdin.close()
    return [f"{session.name}: {p}"
            for p in harness.problems(run, session.status, session.expected)]


def play_all(command, sessions, through_pipe=False):
    """Plays the sessions a few at a time; returns what is wrong."""
    workers = min(4, os.cpu_count() or 1)
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        found = pool.map(lambda s: play(command, s, through_pipe), sessions)
        return [p for problems in found for p in problems]


def readme_session(readme):
    """The README's short session, as Windows prints it."""
    form, shown = readme_session_shown(readme)
    typed = subprocess.run(["printf", form], capture_output=True, check=True).stdout
    # The block ends with a line end for its closing fence; the run does not.
    return harness.Session("the README's session", typed, windows_text(shown[:-1]), 0)


# The pieces of the random sessions: numbers of every kind, names in several
# alphabets, and names that the register refuses (too long, control
# characters).
NUMBERS = [b"+2", b"-1", b"0", b"4", b"10", b"007", b"2a", b"99999999999", b"-2147483648"]
NAMES = [b"Ann", b"Bob", b"Fran\xc3\xa7oise", b"Fran\xc3\xa7ois", "Мария".encode(),
         "Ольга".encode(), "\U0001F600".encode(), b"Zo\xc3\xab", "ÅÄÖåäöÆØæ".encode(),
         b"Fran\xe7oise"]
REFUSED = [b"abcdefghij", b"a\x1bb", b"\x7f", b"x\xc2\x9by", "Мария".encode() * 8, b"q" * 40]
SEPARATORS = [b" ", b" ", b"\n", b"\r\n", b"\t"]


def random_typed(rng):
    """What a clerk might type: each answer made for the prompt that the
    dialogue model says the program shows, mostly a right one, with guests
    that come back to be cancelled and renamed, for 3 to 20 rounds of the
    menu; sometimes cut short anywhere."""
    def number(low, high):
        return str(rng.randint(low, high)).encode() if rng.random() < 0.9 else rng.choice(NUMBERS)

    def name():
        return rng.choice(NAMES) if rng.random() < 0.9 else rng.choice(REFUSED)

    typed = b""
    rounds = rng.randint(3, 20)
    guests = []  # (floor, room, name) as typed for a booking or a rename
    floor = room = b""
    planned = []  # the floor, room and name of the guest to cancel or rename
    while True:
        shown = dialogue.expected_output(typed)
        if not shown.endswith(b"\n"):
            break  # the run has ended, not the input
        shown = shown[:-1]  # the line end that the end of input gives
        if shown.endswith(dialogue.CONTINUE):
            rounds -= 1
            word = b"y" if rounds > 0 and rng.random() < 0.97 else rng.choice([b"n", b"z"])
        elif shown.endswith(b" Enter your choice : "):
            choice = rng.choice([1, 1, 2, 3, 4, 5, 5, 6, 6, 7])
            word = str(choice).encode() if choice < 7 else rng.choice([b"0", b"x", b"66"])
            planned = []
            if choice in (5, 6):
                planned = list(rng.choice(guests) if guests and rng.random() < 0.8
                               else (number(1, 3), number(1, 9), name()))
        elif shown.endswith((b"Enter the floor number : ", b"Enter floor number : ")):
            word = floor = planned.pop(0) if planned else number(1, 3)
        elif shown.endswith((b"Enter the room number : ", b" Enter the room no : ")):
            word = room = planned.pop(0) if planned else number(1, 9)
        elif shown.endswith((b" Enter the name to be delete :", b"Enter the name to be updated :")):
            word = planned.pop(0)
        elif re.search(rb"(Enter name \d|enter updated name) : $", shown):
            word = name()
            guests.append((floor, room, word))
        else:
            raise AssertionError(f"no answer for the prompt {shown[-60:]!r}")
        typed += word + rng.choice(SEPARATORS)
    if rng.random() < 0.3:
        typed = typed[:rng.randrange(len(typed) + 1)]
    return typed


def model_sessions(count, seed):
    rng = random.Random(seed)
    sessions = []
    for n in range(count):
        typed = random_typed(rng)
        sessions.append(harness.Session(f"random session {n} ({typed[:60]!r}...)", typed,
                                        windows_text(dialogue.expected_output(typed)), 0))
    return sessions


def streams(command):
    """Standard streams that fail end the run with status 1, as on POSIX."""
    problems = []
    typed = b"4 y 4 y 4 n"
    # Output to a pipe whose reader has gone: the first write fails.
    read_end, write_end = os.pipe()
    os.close(read_end)
    with tempfile.TemporaryFile() as stdin:
        stdin.write(typed)
        stdin.seek(0)
        run = subprocess.run(command, stdin=stdin, stdout=write_end, stderr=subprocess.PIPE,
                             timeout=HANG_SECONDS)
    os.close(write_end)
    if (run.returncode, run.stderr) != (1, b""):
        problems.append(f"output to a pipe nobody reads: status {run.returncode}, "
                        f"standard error {run.stderr[:200]!r}; expected status 1, nothing")
    # Input opened for writing only: the first read fails.
    with tempfile.NamedTemporaryFile() as file, open(file.name, "wb") as stdin:
        run = subprocess.run(command, stdin=stdin, capture_output=True, timeout=HANG_SECONDS)
    expected = windows_text(dialogue.MENU + b"\n")
    if (run.returncode, run.stdout, run.stderr) != (1, expected, b""):
        problems.append(f"input that cannot be read: status {run.returncode}, output "
                        f"{run.stdout[-80:]!r}, standard error {run.stderr[:200]!r}; "
                        f"expected status 1 after the menu and a line end, nothing on "
                        f"standard error")
    return problems


def package(archive, version, session, run):
    """Unpacks the ZIP, checks its files, and plays the session on its program."""
    top = f"hostel-{version}-win64/"
    expected = {top + name for name in ("hostel.exe", "LICENSE", "README.txt", "hostel.html")}
    with zipfile.ZipFile(archive) as z, tempfile.TemporaryDirectory() as folder:
        names = {n for n in z.namelist() if not n.endswith("/")}
        if names != expected:
            return [f"{archive} holds {sorted(names)}, expected {sorted(expected)}"]
        problems = []
        page = z.read(top + "hostel.html").decode()
        if f"hostel {version}" not in page or "@PROJECT_VERSION@" in page:
            problems.append(f"{archive}: the manual page does not name hostel {version}")
        z.extractall(folder)
        program = os.path.join(folder, top, "hostel.exe")
        os.chmod(program, 0o755)
        return problems + play(run + [program], as_on_windows(harness.load(session)))


def main(argv):
    split = argv.index("--")
    mode, args, run = argv[1], argv[2:split], argv[split + 1:]
    if mode == "package":
        archive, version, session = args
        problems = package(archive, version, session, run)
        told = f"the program from {os.path.basename(archive)} plays {os.path.basename(session)}"
    else:
        command = run + [args[0]]
        if mode == "recorded":
            sessions = [as_on_windows(s) for s in harness.recorded(args[1])]
            problems = play_all(command, sessions)
        elif mode == "readme":
            sessions = [readme_session(args[1])]
            problems = play_all(command, sessions)
        elif mode == "model":
            sessions = model_sessions(int(args[1]), int(args[2]))
            problems = play_all(command, sessions, through_pipe=True)
        elif mode == "streams":
            sessions = []
            problems = streams(command)
        else:
            raise SystemExit(f"unknown mode {mode!r}")
        told = (f"{len(sessions)} sessions as on POSIX, with CR LF line ends" if sessions
                else "failed streams end the run with status 1")
    for p in problems:
        print(p)
    if not problems:
        print(f"{mode}: {told}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
