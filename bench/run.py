#!/usr/bin/env python3
"""Benchmark: a long scripted desk session through the release build, on
each C++ library.

    python3 bench/run.py [--ops N] [--seed S] [--pairs P] [--smoke]

Builds the release program twice, hardened as it is packaged: with GCC and
libstdc++ in build/bench (the release preset), and with clang 14 and libc++
in build/bench-libcxx (the release-libcxx preset). It generates a seeded
session of N menu operations (bookings, cancellations, name changes and
tables, with some refusals; see session.py), and then, for each of the two
programs:

- checks the program's output byte for byte against the dialogue replayed by
  tests/dialogue.py, which is first checked against every recorded session in
  tests/sessions; the sessions of the usual sizes are also pinned by digest;
- times the program against `cat` moving the same output bytes through the
  same pipe, P pairs in alternating order, and takes the median of the
  ratios; once with the session on standard input as a file, once through a
  pipe fed by cat. The two programs take turns, pair by pair, so that what
  else the machine is doing falls on both alike;
- counts the program's write calls with strace, for both kinds of input, and
  again without strace from /proc in the timed runs, where nothing slows the
  program down against whatever feeds it;
- reads the peak resident memory while the program waits for its last
  answer, for this session and for one a tenth as long;
- counts the instructions the program runs with callgrind, on sessions of
  2,000 and 20,000 operations, and divides the difference by 18,000, so that
  start-up does not count: once on sessions with nothing refused, where
  every operation takes its real path, and once on the default sessions,
  whose refused floor and room numbers are each thrown and caught.

It prints one table, a column for each library. The exit status is 0 when
the output is right and, except with --smoke, both programs meet every
target:

- median time ratio to cat at most 1.5, with either kind of input;
- at most 2,000 instructions per operation on the sessions with nothing
  refused;
- write calls at most output bytes / 4096 + input bytes / 4096 + 1;
- peak resident memory at most 4 MiB, and the same for the long session as
  for the short one (within 64 KiB: which code pages a run happens to touch).

--smoke runs a small session quickly and asserts only that the benchmark
works and the output is right: it enforces no target, timing least of all.
Its instruction count is taken on sessions of 200 and 2,000 operations.

The machine may be shared and busy, so only the ratios mean anything, and
they move by a few tenths from one run to the next; the load average of
the last minute is printed beside them. The instruction count does not
depend on the load: it is the same from run to run.

It needs cmake, ninja, g++, clang-14 with libc++-14-dev and libc++abi-14-dev,
valgrind and strace (.ci/run installs them), and fails, saying so, when one
is missing.
"""

import argparse
import hashlib
import os
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parent / "tests"))
sys.dont_write_bytecode = True  # no __pycache__ left in the work tree

import dialogue  # noqa: E402
import session   # noqa: E402

ROOT = HERE.parent
RECORDED = ROOT / "tests" / "sessions"

# The programs measured: each library's name, the configure preset that
# builds it, and its build tree.
BUILDS = (
    ("libstdc++", "release", ROOT / "build" / "bench"),
    ("libc++", "release-libcxx", ROOT / "build" / "bench-libcxx"),
)

DEFAULT_OPS = 200_000
SMOKE_OPS = 2_000
DEFAULT_SEED = 1

# SHA-256 of the sessions of the usual sizes (seed 1) and of the output they
# must give, recorded once when the model and the program agreed and a
# sample of the output had been read by hand. A mismatch means the generator
# or the model changed: figures are then no longer comparable with earlier
# ones, and the new output needs reading again before it is pinned.
PINNED = {
    (1, 200_000): ("a2970c0676a0a6c2ad1088161793947d64e124f8504f6389ceae5e75eb326e69",
                   "4b04f1e3f6797617a97094fe33dd0a6afd25c2b5066f542a46330c3698255423"),
    (1, 20_000): ("402c27d5f86edc962dfdf227dd84cd6f5baffbf5a233c7a95f95f21e94525db3",
                  "f64b63b8e0e65602887ccd2f404cdf0ed99d3896cca7a309519015fd804adc3a"),
    (1, 2_000): ("ac15d0952fb90d5bd1d3712111f024b04b953819eeb446487aea322c03af0e9b",
                 "380f7e48cce63cc3d675ec05c0a4fd84272d9278d830b7722bf198f8a894c5cd"),
}

RATIO_MOST = 1.5
# Sessions of these sizes are run under callgrind; the difference of their
# counts, divided by the difference of their sizes, is the cost of one
# operation without start-up.
COUNTED_OPS = (2_000, 20_000)
SMOKE_COUNTED_OPS = (200, 2_000)
INSTRUCTIONS_MOST = 2_000
RSS_MOST_KIB = 4 * 1024
RSS_SLACK_KIB = 64
PAGE = 4096
CHUNK = 1 << 20
STALL_SECONDS = 60


def fail(message):
    print(f"bench: {message}", file=sys.stderr)
    sys.exit(1)


# ------------------------------------------------------------- preparing --

def build(library, preset, tree):
    """Configures (the preset may have changed since) and builds one
    program; returns its path."""
    for step in (["cmake", "--preset", preset, "-B", str(tree)],
                 ["cmake", "--build", str(tree), "--target", "hostel"]):
        done = subprocess.run(step, cwd=ROOT, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if done.returncode != 0:
            sys.stderr.write(done.stdout.decode(errors="replace"))
            fail(f"the {library} build failed: {' '.join(step)}")
    return tree / "hostel"


def need(tools, why):
    missing = [tool for tool in tools if shutil.which(tool) is None]
    if missing:
        fail(f"not installed: {', '.join(missing)}, needed {why}")


def need_libcxx():
    """clang finds libc++'s headers and its libraries, libc++abi's among them."""
    probe = subprocess.run(
        ["clang++-14", "-stdlib=libc++", "-x", "c++", "-", "-o", os.devnull],
        input=b"#include <string>\nint main() { return std::string().empty() ? 0 : 1; }\n",
        capture_output=True)
    if probe.returncode != 0:
        fail("clang++-14 cannot build with libc++: libc++-14-dev and libc++abi-14-dev are "
             "needed for the libc++ build\n" + probe.stderr.decode(errors="replace")[-400:])


def difference(what, got, expected):
    at = next((i for i, (x, y) in enumerate(zip(got, expected)) if x != y),
              min(len(got), len(expected)))
    return (f"{what} differs at byte {at} of {len(expected)}:\n"
            f"  got      {got[max(0, at - 60):at + 60]!r}\n"
            f"  expected {expected[max(0, at - 60):at + 60]!r}")


def check_model():
    """The model must give every recorded session's output exactly."""
    recorded = sorted(RECORDED.glob("*.in"))
    if not recorded:
        fail(f"no recorded sessions in {RECORDED} to check the model against")
    for typed in recorded:
        expected = typed.with_suffix(".out").read_bytes()
        got = dialogue.expected_output(typed.read_bytes())
        if got != expected:
            fail("the model disagrees with a recorded session: "
                 + difference(typed.name, got, expected))


def prepare(ops, seed, folder, refused=session.REFUSED):
    """Writes the session and its expected output; returns their paths."""
    typed, intended = session.generate(ops, seed, refused)
    expected = dialogue.expected_output(typed)
    # The session must do what it means to: every cancellation and name
    # change finds its guest, every booking meant for a room with room in it
    # gets in, and the refusals are refused.
    seen = {
        "vacant": expected.count(dialogue.VACANT),
        "deleted": expected.count(dialogue.DELETED),
        "updated": expected.count(dialogue.UPDATED),
        "tables": expected.count(dialogue.FLOOR_TITLE + b"1 "),
        "too long": expected.count(dialogue.NAME_TOO_LONG),
    }
    if seen != intended:
        fail(f"the session does not do what it means to: meant {intended}, does {seen}")
    pinned = PINNED.get((seed, ops)) if refused == session.REFUSED else None
    if pinned:
        digests = (hashlib.sha256(typed).hexdigest(), hashlib.sha256(expected).hexdigest())
        if digests != pinned:
            fail(f"the session of {ops} operations, seed {seed}, has changed: "
                 f"sha256 of its input and output are now {digests}")
    typed_path = Path(folder) / f"session-{seed}-{ops}.in"
    expected_path = Path(folder) / f"session-{seed}-{ops}.out"
    typed_path.write_bytes(typed)
    expected_path.write_bytes(expected)
    return typed_path, expected_path


# --------------------------------------------------------------- running --

def drain(stream):
    """Reads a pipe to its end; returns the number of bytes."""
    buffer = memoryview(bytearray(CHUNK))
    raw = open(stream.fileno(), "rb", buffering=0, closefd=False)
    total = 0
    while n := raw.readinto(buffer):
        total += n
    return total


def start(command, typed_path, piped):
    """Starts `command` with its output on a pipe and the session on its
    input: the file itself, or a pipe fed by cat, or nothing at all.
    Returns the processes, the one whose output we read first."""
    if typed_path is None:
        return [subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)]
    if not piped:
        with open(typed_path, "rb") as given:
            return [subprocess.Popen(command, stdin=given, stdout=subprocess.PIPE)]
    feeder = subprocess.Popen(["cat", str(typed_path)], stdout=subprocess.PIPE)
    last = subprocess.Popen(command, stdin=feeder.stdout, stdout=subprocess.PIPE)
    feeder.stdout.close()
    return [last, feeder]


def write_syscalls(pid):
    """Write calls of an exited, not yet reaped process, from /proc; None
    where the kernel keeps no such count."""
    os.waitid(os.P_PID, pid, os.WEXITED | os.WNOWAIT)
    try:
        with open(f"/proc/{pid}/io") as io:
            return next(int(line.split()[1]) for line in io if line.startswith("syscw:"))
    except (OSError, StopIteration):
        return None


def timed(command, typed_path, piped, out_bytes):
    """Wall time of one run, and the write calls of its first process."""
    began = time.perf_counter()
    processes = start(command, typed_path, piped)
    moved = drain(processes[0].stdout)
    writes = write_syscalls(processes[0].pid)
    for p in processes:
        p.wait()
    took = time.perf_counter() - began
    processes[0].stdout.close()
    if moved != out_bytes or any(p.returncode != 0 for p in processes):
        fail(f"{command[0]} moved {moved} bytes of {out_bytes}, exit status "
             f"{[p.returncode for p in processes]}")
    return took, writes


def compare_with_cat(programs, typed_path, expected_path, piped, pairs, out_bytes):
    """For each program, the median over pairs of its time over cat's, and
    the most write calls it made. The order within a pair alternates, so
    that neither side always runs second, and the programs take turns."""
    cat = ["cat", str(expected_path)]
    ratios = {program: [] for program in programs}
    writes = {program: [] for program in programs}
    for i in range(pairs):
        for program in programs:
            if i % 2 == 0:
                mine, w = timed([str(program)], typed_path, piped, out_bytes)
                theirs, _ = timed(cat, None, False, out_bytes)
            else:
                theirs, _ = timed(cat, None, False, out_bytes)
                mine, w = timed([str(program)], typed_path, piped, out_bytes)
            ratios[program].append(mine / theirs)
            writes[program].append(w)
    return {program: (statistics.median(ratios[program]),
                      None if None in writes[program] else max(writes[program]))
            for program in programs}


def check_output(program, typed_path, expected_path):
    with open(typed_path, "rb") as given:
        done = subprocess.run([str(program)], stdin=given, capture_output=True, timeout=600)
    expected = expected_path.read_bytes()
    if done.returncode != 0 or done.stderr:
        fail(f"{program}: exit status {done.returncode}, standard error {done.stderr[:200]!r}")
    if done.stdout != expected:
        fail(difference(f"the output of {program}", done.stdout, expected))


def traced_write_calls(program, typed_path, piped, out_bytes):
    """write and writev calls the program makes on the session, by strace."""
    with tempfile.NamedTemporaryFile(prefix="strace-") as summary:
        command = ["strace", "-f", "-c", "-e", "trace=write,writev", "-o", summary.name,
                   "--", str(program)]
        processes = start(command, typed_path, piped)
        moved = drain(processes[0].stdout)
        for p in processes:
            p.wait()
        processes[0].stdout.close()
        if moved != out_bytes or processes[0].returncode != 0:
            fail(f"under strace {program} moved {moved} bytes of {out_bytes}")
        calls = 0
        for line in Path(summary.name).read_text().splitlines():
            fields = line.split()
            if fields and fields[-1] in ("write", "writev"):
                calls += int(fields[3])
        return calls


def feed(stream, data):
    view = memoryview(data)
    while view:
        view = view[stream.write(view):]


def peak_memory(program, typed_path, expected_path):
    """VmHWM of the program, in KiB, read while it waits for its last answer.

    The peak from wait4() would not do: a child forked or spawned from this
    Python process starts out with the parent's pages counted, so its
    ru_maxrss is at least Python's own size. VmHWM belongs to the memory
    the program got at exec, and the last answer ends the run without
    taking any more.
    """
    typed = typed_path.read_bytes()
    expected = expected_path.read_bytes()
    body, last = typed[:-2], typed[-2:]
    assert last == b"n\n", "a session ends with the answer n"
    p = subprocess.Popen([str(program)], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         bufsize=0)
    feeder = threading.Thread(target=feed, args=(p.stdin, body))
    feeder.start()
    got = bytearray()
    # All the output up to the last question means the program is waiting.
    while len(got) < len(expected):
        if not select.select([p.stdout], [], [], STALL_SECONDS)[0]:
            p.kill()
            fail(difference("the output with the answers piped (stalled)", bytes(got), expected))
        piece = p.stdout.read(CHUNK)
        if not piece:
            break
        got += piece
    feeder.join()
    with open(f"/proc/{p.pid}/status") as status:
        hwm = next(int(line.split()[1]) for line in status if line.startswith("VmHWM:"))
    p.stdin.write(last)
    p.stdin.close()
    got += p.stdout.readall()
    if p.wait() != 0 or bytes(got) != expected:
        fail(difference("the output with the answers piped", bytes(got), expected))
    return hwm


def instructions(program, typed_path, expected_path):
    """Instructions the program runs on the session, counted by callgrind.
    The output is checked too: a count of a wrong run means nothing."""
    with tempfile.TemporaryDirectory(prefix="callgrind-") as folder:
        counts = Path(folder) / "callgrind.out"
        got = Path(folder) / "output"
        with open(typed_path, "rb") as given, open(got, "wb") as output:
            done = subprocess.run(["valgrind", "--tool=callgrind", "--quiet",
                                   f"--callgrind-out-file={counts}", str(program)],
                                  stdin=given, stdout=output, stderr=subprocess.PIPE,
                                  timeout=600)
        if done.returncode != 0:
            fail(f"{program} under callgrind: exit status {done.returncode}, "
                 f"standard error {done.stderr[-400:]!r}")
        if got.read_bytes() != expected_path.read_bytes():
            fail(difference(f"the output of {program} under callgrind", got.read_bytes(),
                            expected_path.read_bytes()))
        for line in counts.read_text().splitlines():
            if line.startswith("summary:"):
                return int(line.split()[1])
    fail(f"no summary line in callgrind's output for {typed_path.name}")


def instructions_per_op(program, counted_ops, sessions):
    """Instructions of one operation, start-up left out: the difference of
    the counts on two sessions, over the difference of their sizes."""
    counts = [instructions(program, *paths) for paths in sessions]
    return (counts[1] - counts[0]) / (counted_ops[1] - counted_ops[0])


# ------------------------------------------------------------------ main --

def measure(programs, args, ops, pairs, folder):
    """Every figure of every program, as figures[program][measure]; the
    sizes of the long session's input and output; the sizes of the sessions
    counted under callgrind; and the load average after the timed runs."""
    typed_path, expected_path = prepare(ops, args.seed, folder)
    short_typed, short_expected = prepare(ops // 10, args.seed, folder)
    in_bytes = typed_path.stat().st_size
    out_bytes = expected_path.stat().st_size
    for program in programs:
        check_output(program, typed_path, expected_path)
    figures = {program: {} for program in programs}

    for piped in (False, True):
        timings = compare_with_cat(programs, typed_path, expected_path, piped, pairs, out_bytes)
        for program, (ratio, untraced) in timings.items():
            figures[program][("ratio", piped)] = ratio
            figures[program][("untraced", piped)] = untraced
    # The ratios depend on what else the machine is doing: say how busy it
    # was, by the load average of the last minute.
    load = os.getloadavg()[0]

    counted_ops = SMOKE_COUNTED_OPS if args.smoke else COUNTED_OPS
    counted = {}
    for refused in (0, session.REFUSED):
        kind = Path(folder) / f"refused-{refused:.4f}"
        kind.mkdir()
        counted[refused] = [prepare(n, args.seed, kind, refused) for n in counted_ops]

    for program in programs:
        for piped in (False, True):
            figures[program][("traced", piped)] = traced_write_calls(
                program, typed_path, piped, out_bytes)
        figures[program]["rss"] = peak_memory(program, typed_path, expected_path)
        figures[program]["short rss"] = peak_memory(program, short_typed, short_expected)
        for refused in (0, session.REFUSED):
            figures[program][("per op", refused)] = instructions_per_op(
                program, counted_ops, counted[refused])
    return figures, in_bytes, out_bytes, counted_ops, load


def missed_targets(got, writes_most):
    """The targets one program's figures miss."""
    missed = []
    if max(got[("ratio", piped)] for piped in (False, True)) > RATIO_MOST:
        missed.append("time")
    if max(got[("writes", piped)] for piped in (False, True)) > writes_most:
        missed.append("writes")
    if got["rss"] > RSS_MOST_KIB or got["rss"] > got["short rss"] + RSS_SLACK_KIB:
        missed.append("memory")
    if got[("per op", 0)] > INSTRUCTIONS_MOST:
        missed.append("instructions")
    return missed


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--ops", type=int, help=f"menu operations ({DEFAULT_OPS})")
    parser.add_argument("--seed", type=int, default=DEFAULT_SEED,
                        help=f"session seed ({DEFAULT_SEED})")
    parser.add_argument("--pairs", type=int, help="timed pairs for each kind of input (11)")
    parser.add_argument("--smoke", action="store_true",
                        help=f"{SMOKE_OPS} operations, 3 pairs; asserts only that it works "
                             "and the output is right")
    args = parser.parse_args()
    ops = args.ops or (SMOKE_OPS if args.smoke else DEFAULT_OPS)
    pairs = args.pairs or (3 if args.smoke else 11)
    if ops < 10 or pairs < 1:
        fail("--ops must be at least 10 and --pairs at least 1")

    need(["cmake", "ninja", "g++", "clang++-14"], "to build the programs")
    need(["strace"], "to count write calls")
    need(["valgrind"], "to count instructions")
    need_libcxx()
    programs = {build(library, preset, tree): library for library, preset, tree in BUILDS}
    check_model()
    with tempfile.TemporaryDirectory(prefix="hostel-bench-") as folder:
        figures, in_bytes, out_bytes, counted_ops, load = measure(
            list(programs), args, ops, pairs, folder)
    writes_most = out_bytes // PAGE + in_bytes // PAGE + 1
    for got in figures.values():
        for piped in (False, True):
            got[("writes", piped)] = max(n for n in (got[("traced", piped)],
                                                      got[("untraced", piped)]) if n is not None)
        got["missed"] = missed_targets(got, writes_most)

    print(f"bench: {ops} ops seed {args.seed}: in {in_bytes} B, out {out_bytes} B, output ok; "
          f"instructions counted from {counted_ops[0]} to {counted_ops[1]} ops; "
          f"load {load:.1f}")
    print_table(programs, figures, ops, pairs, writes_most)
    missed = any(got["missed"] for got in figures.values())
    if args.smoke and missed:
        print("bench: a smoke run enforces no target")
    return 0 if args.smoke or not missed else 1


def print_table(programs, figures, ops, pairs, writes_most):
    """A row for each figure, a column for each library, and the targets."""
    def untraced(got, piped):
        n = got[("untraced", piped)]
        return "-" if n is None else str(n)

    rows = [
        (f"time/cat, stdin a file (median of {pairs})",
         lambda got: f"{got[('ratio', False)]:.2f}", f"<= {RATIO_MOST}"),
        ("time/cat, stdin a pipe", lambda got: f"{got[('ratio', True)]:.2f}", f"<= {RATIO_MOST}"),
        ("write calls, stdin a file (strace)", lambda got: str(got[("traced", False)]),
         f"<= {writes_most}"),
        ("write calls, stdin a pipe (strace)", lambda got: str(got[("traced", True)]),
         f"<= {writes_most}"),
        ("write calls untraced, file / pipe",
         lambda got: f"{untraced(got, False)} / {untraced(got, True)}", f"<= {writes_most}"),
        (f"peak RSS KiB, {ops} ops", lambda got: str(got["rss"]), f"<= {RSS_MOST_KIB}"),
        (f"peak RSS KiB, {ops // 10} ops", lambda got: str(got["short rss"]),
         f"the same (+{RSS_SLACK_KIB})"),
        ("instructions/op, nothing refused", lambda got: f"{got[('per op', 0)]:.0f}",
         f"<= {INSTRUCTIONS_MOST}"),
        ("instructions/op, default", lambda got: f"{got[('per op', session.REFUSED)]:.0f}", ""),
        ("targets", lambda got: "missed: " + ", ".join(got["missed"]) if got["missed"]
         else "met", ""),
    ]
    table = [("", *programs.values(), "target")]
    for name, show, target in rows:
        table.append((name, *(show(figures[program]) for program in programs), target))
    widths = [max(len(line[i]) for line in table) for i in range(len(table[0]))]
    for line in table:
        print("  ".join(cell.ljust(width) for cell, width in zip(line, widths)).rstrip())


if __name__ == "__main__":
    sys.exit(main())
