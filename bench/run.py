#!/usr/bin/env python3
"""Benchmark: the release program on seeded desk sessions, on each C++
library, beside a program that does nothing.

    python3 bench/run.py [--ops N] [--seed S] [--pairs P] [--smoke]

Builds the release program, hardened as it is packaged, with GCC and
libstdc++ in build/bench (preset release) and with clang and libc++ in
build/bench-libcxx (preset release-libcxx). Beside them it builds the
floor, bench/floor.c, `int main(void) { return 0; }`, in build/bench-floor,
by the very commands that compiled the libstdc++ program's main.cpp and
linked the program, flags and all (its C++ compiler reads the file as C++,
which for this program is the same code). The floor costs what every
program costs here: the loader, and the C library's start and exit.

It checks once that each program's output of a long session of N
operations (made by tests/harness.py, about one in twelve refused on
purpose) is what tests/dialogue.py replays, and then measures:

- instructions of the shortest run, '4 n' (the table, and no), start-up
  and exit included (callgrind, the whole run); the floor's too;
- instructions of a desk session of 100 operations, start-up and exit
  included, on the default mix and on one with nothing refused;
- instructions per operation, start-up left out: the counts at 2,000 and
  20,000 operations (200 and 2,000 with --smoke), their difference over
  the difference of the sizes, on both mixes;
- time over cat's: the long session's output through a pipe, against cat
  moving the same bytes; P pairs, in alternating order and the programs
  taking turns, median of the ratios; stdin a file, and a pipe fed by cat;
- write calls (strace -c) on the long session;
- peak memory: VmHWM as the run of the long session exits, where ptrace
  holds it; the median and the highest of PEAK_RUNS runs (the floor's the
  same way). The peak that wait4() gives would not do: a child of this
  Python process starts with the parent's pages counted;
- each file's size and the libraries it names (readelf -d);
- hostel.exe's size in the Windows ZIP, when build/windows holds one made
  since the sources last changed (`cmake --workflow --preset windows`
  makes it; the benchmark does not).

While it works it says each step on standard error, one line a step
with the seconds since it began. Then it prints one Markdown table, a
column for each program. The targets are the constants below, each
written once. The exit status is 1 when the output is wrong or a target
is missed; each miss is told on standard error, the figure and the target
with as many decimals as show the difference. --smoke, the small run that CI
makes, holds only the instruction targets, which callgrind counts the same
on any load; times, memory and sizes it prints and holds to nothing.
Times depend on the machine's load (printed); counts do not.

It needs cmake, ninja, g++, clang++ with libc++-dev and libc++abi-dev,
valgrind, strace and readelf (tools/setup bench), and installs none of them.
"""

import argparse
import ctypes
import json
import os
import shlex
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile
from pathlib import Path, PurePosixPath

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
sys.path[:0] = [str(HERE), str(ROOT / "tests")]
sys.dont_write_bytecode = True  # no __pycache__ left in the work tree

import dialogue
import harness

# The targets. Instructions are of the whole run, start-up and exit
# included, but for those of an operation.
START_MOST = 250_000         # '4 n'
DESK_MOST = 400_000          # a desk session of 100 operations
PER_OP_MOST = 2_000          # one more operation, with or without refusals
RATIO_MOST = 1.3             # time over cat's on the long session
PEAK_KIB_MOST = 1_536        # VmHWM, 1.5 MiB
EXE_BYTES_MOST = 64 * 1024   # hostel.exe as the Windows ZIP holds it

# Each library, the preset that configures its program, and its build tree.
BUILDS = (("libstdc++", "release", ROOT / "build" / "bench"),
          ("libc++", "release-libcxx", ROOT / "build" / "bench-libcxx"))
FLOOR = "floor"  # the floor's column, built with the first build's commands
FLOOR_TREE = ROOT / "build" / "bench-floor"
WINDOWS_TREE = ROOT / "build" / "windows"
# What hostel.exe is made of: a ZIP older than any of these is not today's.
WINDOWS_SOURCES = ("src", "cmake", "CMakeLists.txt", "CMakePresets.json")
TOOLS = ("cmake", "ninja", "g++", "clang++", "valgrind", "strace", "readelf")
MIXES = (("default", harness.REFUSED), ("nothing refused", 0))
START = b"4 n\n"
DESK_OPS = 100
COUNTED_OPS = {False: (2_000, 20_000), True: (200, 2_000)}  # by --smoke
# VmHWM moves by up to a tenth from run to run, with the file pages that the
# kernel maps around each one touched, which depend on what the page cache
# holds, not on the program. The target holds the median of some runs, which
# stays put; the highest of them, which grows with their number, is shown.
PEAK_RUNS = 9


class Row:
    """One measure: each program's figure (None where it has none), the
    most it may be (None: no target), and whether --smoke holds it."""

    def __init__(self, name, got, most=None, counted=False):
        self.name, self.got, self.most, self.counted = name, got, most, counted


BEGAN = time.monotonic()


def fail(message):
    sys.exit(f"bench: {message}")


def say(what):
    """Says what the benchmark does now, on standard error, so that a long
    run shows where it is."""
    print(f"bench: {time.monotonic() - BEGAN:5.0f} s  {what}", file=sys.stderr, flush=True)


def build(library, preset, tree):
    """Configures (the preset may have changed) and builds one program."""
    say(f"building the {library} program (preset {preset}) in {tree.relative_to(ROOT)}")
    for step in (["cmake", "--preset", preset, "-B", str(tree)],
                 ["cmake", "--build", str(tree), "--target", "hostel"]):
        done = subprocess.run(step, cwd=ROOT, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if done.returncode != 0:
            sys.stderr.write(done.stdout.decode(errors="replace"))
            fail(f"the {library} build failed: {' '.join(step)}" + (
                " (it needs libc++-dev and libc++abi-dev)" if library == "libc++" else ""))
    return str(tree / "hostel")


def build_floor(tree):
    """Builds bench/floor.c in FLOOR_TREE by the commands of the program
    built in `tree`: its main.cpp's compile command and its link."""
    entries = json.loads((tree / "compile_commands.json").read_text())
    main = next((e for e in entries if Path(e["file"]).name == "main.cpp"), None)
    listed = subprocess.run(["ninja", "-C", str(tree), "-t", "commands", "hostel"],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    # A link line reads ": && c++ ... -o hostel ... && :".
    linked = [shlex.split(part) for part in (listed.stdout.splitlines() or [""])[-1].split("&&")]
    link = next((words for words in linked
                 if "-o" in words[:-1] and words[words.index("-o") + 1] == "hostel"), None)
    if main is None or link is None:
        fail(f"no compile command for main.cpp or no link of hostel in {tree}")
    say(f"building the floor in {FLOOR_TREE.relative_to(ROOT)}")
    FLOOR_TREE.mkdir(parents=True, exist_ok=True)
    program, obj = FLOOR_TREE / "floor", FLOOR_TREE / "floor.o"
    compile_ = main.get("arguments") or shlex.split(main["command"])
    compile_[compile_.index("-o") + 1] = str(obj)
    at = compile_.index(main["file"])
    compile_[at:at + 1] = ["-x", "c++", str(HERE / "floor.c")]
    link = [word for word in link if not word.endswith((".o", ".a"))]
    link[link.index("-o") + 1] = str(program)
    for step in (compile_, link + [str(obj)]):
        done = subprocess.run(step, cwd=main["directory"],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if done.returncode != 0:
            sys.stderr.write(done.stdout.decode(errors="replace"))
            fail(f"the floor's build failed: {shlex.join(step)}")
    return str(program)


def write_session(folder, ops, seed, refused):
    """Writes a session to a file; returns its path and its bytes. A session
    with nothing refused must be one: each of its operations succeeds."""
    typed = harness.generate(ops, seed, refused)
    if not refused:
        done = harness.succeeded(dialogue.expected_output(typed))
        if done != ops:
            fail(f"only {done} of the {ops} operations of a session with nothing refused succeed")
    path = Path(folder) / f"session-{ops}-{refused:.3f}.in"
    path.write_bytes(typed)
    return path, typed


def drain(stream):
    buffer = memoryview(bytearray(1 << 20))
    while stream.raw.readinto(buffer):
        pass


def run(command, typed_path=None, piped=False):
    """Runs `command` with its output on a pipe, read and thrown away, and
    the session on its input as the file itself or through a pipe fed by
    cat; returns the seconds it took."""
    began = time.perf_counter()
    processes = []
    if piped:
        processes.append(subprocess.Popen(["cat", str(typed_path)], stdout=subprocess.PIPE))
        given = processes[0].stdout
    else:
        given = open(typed_path, "rb") if typed_path else subprocess.DEVNULL
    processes.append(subprocess.Popen(command, stdin=given, stdout=subprocess.PIPE))
    if given != subprocess.DEVNULL:
        given.close()
    drain(processes[-1].stdout)
    processes[-1].stdout.close()
    if any([p.wait() for p in processes]):
        fail(f"{' '.join(command)}: exit status {[p.returncode for p in processes]}")
    return time.perf_counter() - began


def check_output(program, typed, expected):
    wrong = harness.check(program, harness.Session("the long session", typed, expected, 0))
    if wrong:
        fail(f"{program}: " + "\n".join(wrong))


def time_ratios(programs, typed_path, expected_path, piped, pairs):
    """Each program's median, over `pairs`, of its time over cat's."""
    ratios = {program: [] for program in programs}
    for i in range(pairs):
        for program in programs:
            sides = [([program], typed_path, piped), (["cat", str(expected_path)],)]
            took = {side[0][0]: run(*side) for side in (sides if i % 2 == 0 else sides[::-1])}
            ratios[program].append(took[program] / took["cat"])
    return {program: statistics.median(ratios[program]) for program in programs}


def write_calls(program, typed_path, piped):
    with tempfile.NamedTemporaryFile(prefix="strace-") as summary:
        run(["strace", "-f", "-c", "-e", "trace=write,writev", "-o", summary.name, "--", program],
            typed_path, piped)
        rows = [line.split() for line in Path(summary.name).read_text().splitlines()]
    return sum(int(row[3]) for row in rows if row and row[-1] in ("write", "writev"))


LIBC = ctypes.CDLL(None, use_errno=True)
PTRACE_TRACEME, PTRACE_CONT, PTRACE_SETOPTIONS = 0, 7, 0x4200
PTRACE_O_TRACEEXIT, PTRACE_EVENT_EXIT = 0x40, 6


def ptrace(request, pid=0, data=0):
    if LIBC.ptrace(ctypes.c_long(request), ctypes.c_long(pid), ctypes.c_long(0),
                   ctypes.c_long(data)) == -1:
        return os.strerror(ctypes.get_errno())
    return None


def peak_memory(program, typed_path):
    """VmHWM in KiB, read where the program, traced, stops on its way out:
    its pages are all still there, and it has done everything it does."""
    with open(typed_path, "rb") as given:
        p = subprocess.Popen([program], stdin=given, stdout=subprocess.DEVNULL,
                             preexec_fn=lambda: ptrace(PTRACE_TRACEME),
                             start_new_session=True)
    _, status = os.waitpid(p.pid, 0)  # stopped by its exec
    if not os.WIFSTOPPED(status):
        fail(f"{program} could not be traced (ptrace refused?): wait status {status:#x}")
    refused = ptrace(PTRACE_SETOPTIONS, p.pid, PTRACE_O_TRACEEXIT) or ptrace(PTRACE_CONT, p.pid)
    hwm = None
    while not refused:
        _, status = os.waitpid(p.pid, 0)
        if not os.WIFSTOPPED(status):
            break
        given_signal = os.WSTOPSIG(status)
        if status >> 8 == signal.SIGTRAP | PTRACE_EVENT_EXIT << 8:
            hwm, given_signal = harness.peak_resident_kib(p.pid), 0
        refused = ptrace(PTRACE_CONT, p.pid, given_signal)
    if refused:
        os.killpg(p.pid, signal.SIGKILL)
        fail(f"tracing {program}: {refused}")
    p.returncode = os.waitstatus_to_exitcode(status)
    if p.returncode != 0 or hwm is None:
        fail(f"{program} exited with status {p.returncode}" if p.returncode else
             f"{program}: no VmHWM as it exited")
    return hwm


def instructions(program, typed_path):
    """Instructions of the whole run, counted by callgrind."""
    with tempfile.TemporaryDirectory(prefix="callgrind-") as folder:
        counts = Path(folder) / "callgrind.out"
        with open(typed_path, "rb") as given:
            done = subprocess.run(["valgrind", "--tool=callgrind", "--quiet",
                                   f"--callgrind-out-file={counts}", program],
                                  stdin=given, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if done.returncode != 0:
            fail(f"{program} under callgrind: exit status {done.returncode}, "
                 f"standard error {done.stderr[-400:]!r}")
        return next(int(line.split()[1]) for line in counts.read_text().splitlines()
                    if line.startswith("summary:"))


def needs(program):
    """The libraries the file names (NEEDED), as readelf -d gives them."""
    shown = subprocess.run(["readelf", "-d", "--wide", program], stdout=subprocess.PIPE,
                           text=True, check=True).stdout
    return ", ".join(line.split("[", 1)[1].rstrip("]") for line in shown.splitlines()
                     if "(NEEDED)" in line) or "nothing"


def windows_exe():
    """hostel.exe's size in the newest Windows ZIP and the ZIP's path; or
    None and why it was not measured."""
    zips = sorted(WINDOWS_TREE.glob("hostel-*-win64.zip"), key=lambda z: z.stat().st_mtime)
    where = WINDOWS_TREE.relative_to(ROOT)
    if not zips:
        return None, (f"not measured: no ZIP in {where} "
                      "(`cmake --workflow --preset windows` makes it)")
    made = zips[-1].stat().st_mtime
    sources = [path for name in WINDOWS_SOURCES for path in
               ([ROOT / name] if (ROOT / name).is_file() else (ROOT / name).rglob("*"))]
    newer = [path for path in sources if path.is_file() and path.stat().st_mtime > made]
    name = zips[-1].relative_to(ROOT)
    if newer:
        return None, (f"not measured: {name} is older than {newer[0].relative_to(ROOT)} "
                      "(`cmake --workflow --preset windows` makes it again)")
    with zipfile.ZipFile(zips[-1]) as held:
        sizes = [entry.file_size for entry in held.infolist()
                 if PurePosixPath(entry.filename).name == "hostel.exe"]
    if len(sizes) != 1:
        return None, f"not measured: {name} holds {len(sizes)} files named hostel.exe"
    return sizes[0], str(name)


def measure(programs, floor, args, ops, pairs, folder):
    """The table's rows, the floor's figures among them where it has any."""
    names = {floor: FLOOR, **programs}
    say(f"making the long session of {ops:,} operations, and its output by the dialogue model")
    typed_path, typed = write_session(folder, ops, args.seed, harness.REFUSED)
    expected = dialogue.expected_output(typed)
    expected_path = Path(folder) / "expected.out"
    expected_path.write_bytes(expected)
    for program in programs:
        say(f"checking the {programs[program]} program's output of the long session")
        check_output(program, typed, expected)
    every = [floor, *programs]
    start_path = Path(folder) / "start.in"
    start_path.write_bytes(START)
    start = {}
    for p in every:
        say(f"counting the instructions of the start, {names[p]} (callgrind)")
        start[p] = instructions(p, start_path)
    rows = [Row(f"instructions, start ({START.decode().strip()!r})", start, START_MOST, True)]
    counted = COUNTED_OPS[args.smoke]
    desk, per_op = [], []
    for mix, refused in MIXES:
        sizes = (DESK_OPS, *counted)
        paths = [write_session(folder, n, args.seed, refused)[0] for n in sizes]
        counts = {}
        for program in programs:
            say(f"counting the instructions of {', '.join(f'{n:,}' for n in sizes)} "
                 f"operations, {mix}, {programs[program]} (callgrind)")
            counts[program] = [instructions(program, path) for path in paths]
        desk.append(Row(f"instructions, desk session of {DESK_OPS} operations, {mix}",
                        {p: c[0] for p, c in counts.items()}, DESK_MOST, True))
        per_op.append(Row(f"instructions per operation, {mix}",
                          {p: round((c[2] - c[1]) / (counted[1] - counted[0]))
                           for p, c in counts.items()}, PER_OP_MOST, True))
    rows += desk + per_op
    for piped, stdin in ((False, "a file"), (True, "a pipe")):
        say(f"timing the long session against cat, stdin {stdin}: {pairs} pairs a program")
        rows.append(Row(f"time / cat, stdin {stdin}",
                        time_ratios(programs, typed_path, expected_path, piped, pairs), RATIO_MOST))
    load = os.getloadavg()[0]
    for piped, stdin in ((False, "a file"), (True, "a pipe")):
        say(f"counting the write calls of the long session, stdin {stdin} (strace)")
        rows.append(Row(f"write calls, stdin {stdin}",
                        {p: write_calls(p, typed_path, piped) for p in programs}))
    peaks = {}
    for p in every:
        say(f"reading the peak memory of the long session, {names[p]}: {PEAK_RUNS} runs")
        peaks[p] = [peak_memory(p, typed_path) for _ in range(PEAK_RUNS)]
    rows.append(Row(f"peak memory, KiB (VmHWM), median of {PEAK_RUNS} runs",
                    {p: round(statistics.median(got)) for p, got in peaks.items()}, PEAK_KIB_MOST))
    rows.append(Row(f"peak memory, KiB (VmHWM), highest of {PEAK_RUNS} runs",
                    {p: max(got) for p, got in peaks.items()}))
    rows.append(Row("file, bytes", {p: os.path.getsize(p) for p in every}))
    rows.append(Row("libraries named (readelf -d)", {p: needs(p) for p in every}))
    say("done")
    return rows, len(typed), len(expected), load


def cell(value, decimals=2):
    if value is None:
        return "—"
    return f"{value:.{decimals}f}" if isinstance(value, float) else (
        f"{value:,}" if isinstance(value, int) else value)


def decimals(row):
    """How many decimals the row's fractions need: two, or as many more as
    tell each figure from the target where they differ (a miss of 1.3042
    against 1.3 is shown as 1.304 against 1.300, not as 1.30 against 1.30)."""
    shown = 2
    for got in row.got.values():
        if isinstance(got, float) and row.most is not None and got != row.most:
            while shown < 9 and round(got, shown) == round(row.most, shown):
                shown += 1
    return shown


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--ops", type=int, help="operations of the long session (200,000)")
    parser.add_argument("--seed", type=int, default=1, help="session seed (1)")
    parser.add_argument("--pairs", type=int, help="timed pairs for each kind of input (11)")
    parser.add_argument("--smoke", action="store_true",
                        help="2,000 operations, 3 pairs; holds the instruction targets only")
    args = parser.parse_args()
    ops = args.ops or (2_000 if args.smoke else 200_000)
    pairs = args.pairs or (3 if args.smoke else 11)
    missing = [tool for tool in TOOLS if shutil.which(tool) is None]
    if missing:
        fail(f"not installed: {', '.join(missing)} (needed: {', '.join(TOOLS)})")
    programs = {build(library, preset, tree): library for library, preset, tree in BUILDS}
    floor = build_floor(BUILDS[0][2])
    names = {floor: FLOOR, **programs}
    with tempfile.TemporaryDirectory(prefix="hostel-bench-") as folder:
        rows, in_bytes, out_bytes, load = measure(programs, floor, args, ops, pairs, folder)
    exe_bytes, exe_where = windows_exe()

    counted = COUNTED_OPS[args.smoke]
    print(f"bench: seed {args.seed}; long session of {ops:,} operations, {in_bytes:,} B in, "
          f"{out_bytes:,} B out, output right; per operation from {counted[0]:,} to "
          f"{counted[1]:,} operations; time median of {pairs} pairs, load {load:.1f}\n")
    print("| measure | " + " | ".join(names.values()) + " | target |")
    print("|---" * (len(names) + 2) + "|")
    missed = []
    for row in rows:
        held = row.most is not None and (row.counted or not args.smoke)
        shown = decimals(row)
        target = "-" if row.most is None else f"≤ {cell(row.most, shown)}" + (
            "" if held else " (not held by --smoke)")
        print(f"| {row.name} | " + " | ".join(cell(row.got.get(p), shown) for p in names)
              + f" | {target} |")
        # The floor is shown, not held: it is what no program goes below.
        missed += [f"{programs[p]}: {row.name}: {cell(row.got[p], shown)}, "
                   f"more than the target {cell(row.most, shown)}"
                   for p in programs if held and row.got[p] > row.most]
    if exe_bytes is None:
        print(f"\nhostel.exe in the Windows ZIP: {exe_where}")
    else:
        held = not args.smoke
        print(f"\nhostel.exe in {exe_where}: {exe_bytes:,} B; target ≤ {EXE_BYTES_MOST:,}"
              + ("" if held else " (not held by --smoke)"))
        if held and exe_bytes > EXE_BYTES_MOST:
            missed.append(f"hostel.exe in {exe_where}: {exe_bytes:,} B, "
                          f"more than the target {EXE_BYTES_MOST:,}")
    if missed:
        sys.stdout.flush()
        print("bench: targets missed:\n  " + "\n  ".join(missed), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
