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

  recorded  every NAME.in of the folder, read from a file, compared with
            NAME.out and the status of NAME.status (0 without one)
  readme    the README's short session, `printf 'FORMAT' | build/release/hostel`
            and the lines after it
  model     COUNT random sessions made from SEED (harness.model_sessions),
            read from pipes that hold the whole input before the program
            starts, compared with what the dialogue model prints for them
  streams   the standard streams failing: output to a pipe that nobody
            reads, input that cannot be read; each ends the run with status 1
            and one line on standard error that says why
  package   unpacks the ZIP, checks what it holds, and plays SESSION (a
            recorded one, NAME without .in) on the hostel.exe from it
"""
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import zipfile

sys.dont_write_bytecode = True  # no __pycache__ beside the drivers
# The modules that every driver shares are in tests/, one folder up.
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent))
import dialogue
import harness
import windows_package
from readme_session import shown_session as readme_session_shown

# Sessions played at once: each is a Windows process, and all of them talk
# to the one wineserver.
WORKERS = min(4, os.cpu_count() or 1)


def readme_session(readme):
    """The README's short session, as Windows prints it."""
    form, shown = readme_session_shown(readme)
    typed = subprocess.run(["printf", form], capture_output=True, check=True).stdout
    # The block ends with a line end for its closing fence; the run does not.
    return harness.Session("the README's session", typed, harness.crlf(shown[:-1]), 0)


def said_why(done, stream):
    """What is wrong with the one line on standard error that says why a
    run failed: "hostel: cannot STREAM: " and the system's words, which
    wine's may differ from Windows'. Once checked, it is taken off."""
    line = re.fullmatch(rb"hostel: cannot %s: (\S[^\r\n]*)\r\n" % stream.encode(), done.stderr)
    if line is None:
        return [f"standard error is not one line 'hostel: cannot {stream}: REASON': "
                f"{done.stderr[:300]!r}"]
    done.stderr = b""
    return []


def streams(command):
    """Standard streams that fail end the run with status 1, as on POSIX,
    and say why in one line on standard error; a good run says nothing
    there."""
    typed = b"4 y 4 y 4 n"
    # Output to a pipe whose reader has gone: the first write fails.
    read_end, write_end = os.pipe()
    os.close(read_end)
    try:
        broken = harness.run(command, typed, stdout=write_end)
    finally:
        os.close(write_end)
    problems = [f"output to a pipe nobody reads: {p}"
                for p in said_why(broken, "write standard output")
                + harness.problems(broken, 1, None)]
    # Input opened for writing only: the first read fails, after the menu.
    with tempfile.NamedTemporaryFile() as file, open(file.name, "wb") as stdin:
        unread = harness.run(command, stdin=stdin)
    expected = harness.crlf(dialogue.expected_output(b""))
    problems += [f"input that cannot be read: {p}"
                 for p in said_why(unread, "read standard input")
                 + harness.problems(unread, 1, expected)]
    # The same input from a file that can be read: nothing on standard error.
    good = harness.run(command, typed)
    return problems + [f"input that can be read: {p}"
                       for p in harness.problems(good, 0, None)]


def package(archive, version, session, run):
    """Unpacks the ZIP, checks its files, and plays the session on its program."""
    top = windows_package.package_folder(archive)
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
        played = harness.as_on_windows(harness.load(session))
        return problems + harness.check(run + [program], played)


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
            sessions = [harness.as_on_windows(s) for s in harness.recorded(args[1])]
            problems = harness.check_all(command, sessions, workers=WORKERS)
        elif mode == "readme":
            sessions = [readme_session(args[1])]
            problems = harness.check_all(command, sessions)
        elif mode == "model":
            sessions = [harness.as_on_windows(s)
                        for s in harness.model_sessions(int(args[1]), int(args[2]))]
            problems = harness.check_all(command, sessions, through_pipe=True, workers=WORKERS)
        elif mode == "streams":
            sessions = []
            problems = streams(command)
        else:
            raise SystemExit(f"unknown mode {mode!r}")
        told = (f"{len(sessions)} sessions as on POSIX, with CR LF line ends" if sessions
                else "failed streams end the run with status 1")
    return harness.verdict(problems, f"{mode}: {told}")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
