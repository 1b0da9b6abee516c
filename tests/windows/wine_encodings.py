#!/usr/bin/env python3
"""Answer files saved the Windows way play the same dialogue as plain UTF-8.

usage: wine_encodings.py PROGRAM SESSIONS_FOLDER -- RUN...

RUN... is the command that runs a Windows program (wine, as the build's
CMAKE_CROSSCOMPILING_EMULATOR gives it; nothing on Windows itself).

Notepad saves "UTF-8 with BOM" and "Unicode" (UTF-16LE with its mark), and
Windows PowerShell 5.1 writes both. Each session is played as plain UTF-8,
as UTF-8 after the mark EF BB BF, and as UTF-16LE after the mark FF FE, from
a file and from a pipe that holds it all before the program starts: every
run must print what the dialogue model prints for the plain text, with CR
LF line ends, and end with its status. The sessions are every recorded one
that is UTF-8 throughout and has no mark of its own, one with Cyrillic,
CJK (Extension B too), Devanagari and Thai names, and a day's answers with
Cyrillic and CJK names, whose UTF-16LE is several of the program's reads
long.
"""
import concurrent.futures
import pathlib
import sys

sys.dont_write_bytecode = True  # no __pycache__ beside the drivers
# The modules that every driver shares are in tests/, one folder up.
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent))
import dialogue
import harness

NAMES = ("1 1 1 Мария\r\ny\r\n2 1 2 李娜 𠮷野\r\ny\r\n4\r\ny\r\n6 1 2 李娜 王芳\r\ny\r\n"
         "5 1 1 Мария\r\ny\r\n1 1 9 Александрина\r\ny\r\n3 3 3 राम สมชาย Зоя\r\ny\r\n"
         "4\r\nn\r\n").encode()

# A day at the desk: each guest booked, renamed and cancelled, the table
# shown now and then. In UTF-16LE it is far more than the 8 KiB that the
# program reads of it at a time, so that characters and line ends fall
# across reads; and it fits in a pipe.
GUESTS = ("Мария", "Ольга", "Зоя", "李娜", "王芳", "小林", "𠮷野", "Светлана")
DAY = "".join(
    f"1 {1 + n % 3} {1 + n % 9} {GUESTS[n % 8]}\r\ny\r\n"
    f"6 {1 + n % 3} {1 + n % 9} {GUESTS[n % 8]} {GUESTS[(n + 3) % 8]}\r\ny\r\n"
    f"5 {1 + n % 3} {1 + n % 9} {GUESTS[(n + 3) % 8]}\r\ny\r\n"
    + ("4\r\ny\r\n" if n % 40 == 0 else "") for n in range(240)).encode() + b"4\r\nn\r\n"

ENCODINGS = {
    "UTF-8": lambda plain: plain,
    "UTF-8 with its mark": lambda plain: b"\xef\xbb\xbf" + plain,
    "UTF-16LE with its mark": lambda plain: b"\xff\xfe" + plain.decode().encode("utf-16-le"),
}


def sessions(folder):
    """(name, typed, status) of each session to play."""
    found = [("names", NAMES, 0), ("a day", DAY, 0)]
    for s in harness.recorded(folder):
        try:
            s.given.decode()
        except UnicodeDecodeError:
            continue
        if not s.given.startswith(b"\xef\xbb\xbf"):
            found.append((s.name, s.given, s.status))
    return found


def play(command, name, plain, status):
    """What is wrong with the session in every encoding, both ways."""
    expected = harness.crlf(dialogue.expected_output(plain))
    found, outputs = [], {}
    for through_pipe in (False, True):
        way = "pipe" if through_pipe else "file"
        for encoding, encode in ENCODINGS.items():
            done = harness.run_session(command, encode(plain), through_pipe)
            outputs[encoding, way] = done.stdout
            found += [f"{name}, {encoding}, by {way}: {p}"
                      for p in harness.problems(done, status, expected)]
            if done.flooded:
                return found  # so would the session's other runs
        if outputs["UTF-16LE with its mark", way] != outputs["UTF-8 with its mark", way]:
            found.append(f"{name}, by {way}: UTF-16LE and UTF-8 with its mark print differently")
    return found


def main(argv):
    if len(argv) < 5 or argv[3] != "--":
        sys.exit(__doc__)
    command = argv[4:] + [argv[1]]
    played = sessions(pathlib.Path(argv[2]))
    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        found = [p for ps in pool.map(lambda s: play(command, *s), played) for p in ps]
    print(f"{len(played)} sessions, {len(played) * 6} runs: {len(found)} problems")
    return harness.verdict(found)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
