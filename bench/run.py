#!/usr/bin/env python3
"""Benchmark: the release program on seeded desk sessions, on each C++ library.

    python3 bench/run.py [--ops N] [--seed S] [--pairs P] [--smoke]

Builds the release program, hardened as it is packaged, with GCC and
libstdc++ in build/bench (preset release) and with clang and libc++ in
build/bench-libcxx (preset release-libcxx). It checks once that each
program's output of a long session of N operations (made by
tests/harness.py, about one in twelve refused on purpose) is what
tests/dialogue.py replays, and then measures each program:

- instructions of a desk session of 100 operations, start-up and exit
  included (callgrind, the whole run), on the default mix and on one with
  nothing refused;
- instructions per operation, start-up left out: the counts at 2,000 and
  20,000 operations (200 and 2,000 with --smoke), their difference over
  the difference of the sizes, on both mixes;
- time over cat's: the long session's output through a pipe, against cat
  moving the same bytes; P pairs, in alternating order and the programs
  taking turns, median of the ratios; stdin a file, and a pipe fed by cat;
- write calls (strace -c) and peak memory (VmHWM, while the program waits
  for its last answer) on the long session.

It prints one Markdown table, a column for each library. The exit status
is 1 when the output is wrong or, except with --smoke, an instruction or
time target is missed; the bounds on write calls and memory are the tests'
to check. Times depend on the machine's load (printed); counts do not.
It needs cmake, ninja, g++, clang++ with libc++-dev and libc++abi-dev,
valgrind and strace (tools/setup bench), and installs none of them.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
sys.path[:0] = [str(HERE), str(ROOT / "tests")]
sys.dont_write_bytecode = True  # no __pycache__ left in the work tree

import dialogue  # noqa: E402
import harness   # noqa: E402

# Each library, the preset that configures its program, its build tree, and
# the most instructions its desk session of 100 operations may take.
BUILDS = (("libstdc++", "release", ROOT / "build" / "bench", 2_000_000),
          ("libc++", "release-libcxx", ROOT / "build" / "bench-libcxx", 1_550_000))
TOOLS = ("cmake", "ninja", "g++", "clang++", "valgrind", "strace")
MIXES = (("default", harness.REFUSED), ("nothing refused", 0))
DESK_OPS = 100
COUNTED_OPS = {False: (2_000, 20_000), True: (200, 2_000)}  # by --smoke
PER_OP_MOST = 2_000
RATIO_MOST = 1.3


def fail(message):
    sys.exit(f"bench: {message}")


def build(library, preset, tree):
    """Configures (the preset may have changed) and builds one program."""
    for step in (["cmake", "--preset", preset, "-B", str(tree)],
                 ["cmake", "--build", str(tree), "--target", "hostel"]):
        done = subprocess.run(step, cwd=ROOT, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if done.returncode != 0:
            sys.stderr.write(done.stdout.decode(errors="replace"))
            fail(f"the {library} build failed: {' '.join(step)}" + (
                " (it needs libc++-dev and libc++abi-dev)" if library == "libc++" else ""))
    return str(tree / "hostel")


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


def peak_memory(program, typed, out_bytes):
    """VmHWM in KiB, read once the program has printed everything up to its
    last question. The peak that wait4() gives would not do: a child of
    this Python process starts with the parent's pages counted."""
    body, last = typed[:-2], typed[-2:]  # the last answer, "n\n"
    p = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    feeder = threading.Thread(target=lambda: (p.stdin.write(body), p.stdin.flush()))
    feeder.start()
    got = 0
    while got < out_bytes and (piece := p.stdout.read1(1 << 20)):
        got += len(piece)
    feeder.join()
    hwm = harness.peak_resident_kib(p.pid)
    p.stdin.write(last)
    p.stdin.close()
    drain(p.stdout)
    if p.wait() != 0:
        fail(f"{program} exited with status {p.returncode} with its answers piped")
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


def measure(programs, args, ops, pairs, folder):
    """The table's rows: measure, target, and each program's figure."""
    typed_path, typed = write_session(folder, ops, args.seed, harness.REFUSED)
    expected = dialogue.expected_output(typed)
    expected_path = Path(folder) / "expected.out"
    expected_path.write_bytes(expected)
    for program in programs:
        check_output(program, typed, expected)
    desk_most = {program: most for program, (_, most) in programs.items()}
    counted = COUNTED_OPS[args.smoke]
    desk, per_op = [], []
    for mix, refused in MIXES:
        paths = [write_session(folder, n, args.seed, refused)[0] for n in (DESK_OPS, *counted)]
        counts = {program: [instructions(program, path) for path in paths] for program in programs}
        desk.append((f"instructions, desk session of {DESK_OPS} operations, {mix}", desk_most,
                     {program: c[0] for program, c in counts.items()}))
        per_op.append((f"instructions per operation, {mix}", PER_OP_MOST,
                       {program: round((c[2] - c[1]) / (counted[1] - counted[0]))
                        for program, c in counts.items()}))
    rows = desk + per_op
    for piped, stdin in ((False, "a file"), (True, "a pipe")):
        rows.append((f"time / cat, stdin {stdin}", RATIO_MOST,
                     time_ratios(programs, typed_path, expected_path, piped, pairs)))
    load = os.getloadavg()[0]
    for piped, stdin in ((False, "a file"), (True, "a pipe")):
        rows.append((f"write calls, stdin {stdin}", None,
                     {program: write_calls(program, typed_path, piped) for program in programs}))
    rows.append(("peak memory, KiB (VmHWM)", None,
                 {program: peak_memory(program, typed, len(expected)) for program in programs}))
    return rows, len(typed), len(expected), load


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--ops", type=int, help="operations of the long session (200,000)")
    parser.add_argument("--seed", type=int, default=1, help="session seed (1)")
    parser.add_argument("--pairs", type=int, help="timed pairs for each kind of input (11)")
    parser.add_argument("--smoke", action="store_true",
                        help="2,000 operations, 3 pairs; fails only when the output is wrong")
    args = parser.parse_args()
    ops = args.ops or (2_000 if args.smoke else 200_000)
    pairs = args.pairs or (3 if args.smoke else 11)
    missing = [tool for tool in TOOLS if shutil.which(tool) is None]
    if missing:
        fail(f"not installed: {', '.join(missing)} (needed: {', '.join(TOOLS)})")
    programs = {build(library, preset, tree): (library, most)
                for library, preset, tree, most in BUILDS}
    with tempfile.TemporaryDirectory(prefix="hostel-bench-") as folder:
        rows, in_bytes, out_bytes, load = measure(programs, args, ops, pairs, folder)

    counted = COUNTED_OPS[args.smoke]
    print(f"bench: seed {args.seed}; long session of {ops:,} operations, {in_bytes:,} B in, "
          f"{out_bytes:,} B out, output right; per operation from {counted[0]:,} to "
          f"{counted[1]:,} operations; time median of {pairs} pairs, load {load:.1f}\n")
    print("| measure | " + " | ".join(library for library, _ in programs.values()) + " | target |")
    print("|---" * (len(programs) + 2) + "|")
    missed = []
    for name, most, got in rows:
        limits = most if isinstance(most, dict) else {program: most for program in programs}
        cells = [f"{got[p]:.2f}" if isinstance(got[p], float) else f"{got[p]:,}" for p in programs]
        target = " / ".join(dict.fromkeys(f"≤ {n:,}" for n in limits.values() if n is not None))
        print(f"| {name} | " + " | ".join(cells) + f" | {target or '-'} |")
        missed += [f"{programs[p][0]}: {name}" for p in programs
                   if limits[p] is not None and got[p] > limits[p]]
    if missed:
        print("\nbench: targets missed" + (" (a smoke run enforces none)" if args.smoke else "")
              + ":\n  " + "\n  ".join(missed))
    return 1 if missed and not args.smoke else 0


if __name__ == "__main__":
    sys.exit(main())
