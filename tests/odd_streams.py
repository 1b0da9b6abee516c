#!/usr/bin/env python3
"""Runs the program on standard streams that fail, or are no ordinary files.

usage: odd_streams.py reads|writes -- COMMAND...

COMMAND... runs the program.

reads: input that cannot be read ends the run as the end of input does, with
the dialogue model's output for what was read before the failure (a word the
failure cut short is not taken) and one line end, but with exit status 1:
standard input a directory, fd 0 closed, and EIO at the first and at a later
read of fd 0. EINTR and EAGAIN at the same reads change nothing, and neither
does standard input left non-blocking: the program waits until its answers
come. /dev/null is a plain end of input: status 0.

writes: each write call of a session read from a file fails in turn, with
ENOSPC; and once the first returns 0 instead, a write that takes nothing.
EINTR at the first and the last write changes nothing.
Every run must exit 1, write nothing from the failed piece on, and stop
at its next read: it reads no further into its input than it had when the
write failed. Standard output left non-blocking, read slowly, still gets
every byte. The same session without a failure makes no more write calls
than the console's blocks allow: one per full block, and one before each
read. Output to /dev/full, or to fd 1 closed, exits 1 as well. At a
file-size limit SIGXFSZ ends the run, silently; ignored, the write fails. A pipe that nobody reads, with
SIGPIPE ignored or blocked, stops the program too; with SIGPIPE as it
comes, the signal ends it, silently. /dev/null is an ordinary output.

A run that fails says why on standard error, in one line that names the
stream and the system's reason (strerror), as cat does; every other run
writes nothing there.

Failures are injected with strace. The call to fail is counted from an
strace of the same run without a failure, so the dynamic loader's (or a
sanitizer runtime's) own calls are counted too. Input comes from files, so
every run makes the same calls whatever the load of the machine; only the
non-blocking pipe is fed while the program runs, and its verdict does not
depend on when the bytes come.
"""
import concurrent.futures
import errno
import os
import re
import resource
import select
import signal
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ beside the drivers
import dialogue  # beside this file
import harness

# A long session of every kind of operation: about 1 MB of dialogue, so its
# output takes thirty writes. Blanks after each round (a clerk's pauses, as a
# file sees them) make its 200 KB of input take seven reads of the console's
# input block, 32 KiB, and the blanks in front put the start of the second
# read inside a word.
INPUT_BLOCK = OUTPUT_BLOCK = 32 * 1024
ROUND = b"2 1 2 Ann Bob y 4 y 6 1 2 Bob Robert y 5 1 2 Ann y 5 1 2 Robert y "
ROUNDS = (ROUND + b" " * 700) * 280 + b"4 n\n"
LONG = b" " * (INPUT_BLOCK - ROUNDS.index(b"Robert", INPUT_BLOCK - 800) - 3) + ROUNDS
# A short session that ends in the input: one flush while the program waits
# at the end of input, then the last line end.
SHORT = harness.load(harness.SESSIONS / "end_at_floor_prompt").given
# LeakSanitizer cannot run under ptrace; the sanitizer tests check leaks.
ENV = dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0")
CALL = re.compile(r"^(\w+)\((\d+),.*\) += (-?\d+)")
# How the first run that hung or flooded ended. After it no run is started:
# a program that does so once would in most of the others, and each hang
# costs harness.HANG_SECONDS.
STOPPED = []


def not_run():
    """Why no more runs are started, if that is so."""
    return [f"not run after another run {STOPPED[0]}"] if STOPPED else []


class Run:
    def __init__(self, command, given=None, trace=None, inject=None, **how):
        """Runs the program on `given` from a file, or as `how` says;
        under strace when a trace (of these calls) or an injection is asked."""
        self.skipped = not_run()
        self.returncode, self.stdout, self.stderr, self.consumed = None, b"", b"", 0
        self.flooded, self.calls = None, []
        if self.skipped:
            return
        with tempfile.NamedTemporaryFile("r") as log:
            # One inject rule, or several as a tuple.
            rules = (inject,) if isinstance(inject, str) else inject or ()
            if trace or rules:
                traced = ["strace", "-o", log.name if trace else "/dev/null",
                          "-e", "trace=" + (trace or ",".join(r.split(":")[0] for r in rules))]
                for rule in rules:
                    traced += ["-e", "inject=" + rule]
                command = traced + ["--", *command]
            try:
                done = harness.run(command, given, env=ENV, **how)
                self.returncode, self.stdout, self.stderr, self.flooded = (
                    done.returncode, done.stdout, done.stderr, done.flooded)
                # How far the program read its input file.
                self.consumed = done.consumed or 0
            except subprocess.TimeoutExpired:
                self.returncode = "hung"
                STOPPED.append("hung")
            if self.flooded:
                STOPPED.append("flooded")
            # (name, fd, result) of each traced call, in order.
            self.calls = [(m[1], int(m[2]), int(m[3])) for m in map(CALL.match, log) if m]

    def problems(self, status, out, error=None):
        """What is wrong: its status, its output (unless None), and its
        standard error, which must be `error`: one failure's line, or
        nothing."""
        if self.skipped:
            return self.skipped
        found = [] if self.stderr == (error or b"") else [
            f"standard error {self.stderr[:300]!r}, expected {error or b''!r}"]
        self.stderr = b""
        return found + harness.problems(self, status, out)


def failure(stream, error):
    """The line that says why the run failed: the stream and the reason."""
    how = {"input": "read standard input", "output": "write standard output"}[stream]
    return f"hostel: cannot {how}: {os.strerror(error)}\n".encode()


def most_write_calls(out_bytes, stdin_reads):
    """The most write calls a run may make: one per full output block, one
    before each read of standard input, and the last. Answers typed ahead
    cost no write of their own."""
    return out_bytes // OUTPUT_BLOCK + stdin_reads + 1


def nth(calls, k, error):
    """The inject rule that fails call k (from 1) of `calls` with `error`
    and no other: strace counts each system call on its own. An error of
    "0" makes the call return 0 instead."""
    name = calls[k - 1][0]
    outcome = "retval=0" if error == "0" else f"error={error}"
    return f"{name}:{outcome}:when={sum(1 for c in calls[:k] if c[0] == name)}"


def output_calls(calls):
    """The numbers (from 1) of the calls that write standard output; a
    sanitizer runtime writes elsewhere too."""
    return [k for k, c in enumerate(calls, 1) if c[0] != "read" and c[1] == 1]


def reads(command):
    plain = Run(command, LONG, trace="read")
    wrong = plain.problems(0, dialogue.expected_output(LONG))
    if wrong:
        return [f"the long session: {p}" for p in wrong]
    stdin_reads = [k for k, call in enumerate(plain.calls, 1) if call[1] == 0]
    first, later = stdin_reads[0], stdin_reads[1]
    # The failed read cuts the word it falls in: that word is not taken.
    kept = plain.calls[first - 1][2]
    assert kept == INPUT_BLOCK, f"the first read took {kept} bytes, not INPUT_BLOCK"
    while kept > 0 and LONG[kept - 1] not in dialogue.BLANKS:
        kept -= 1
    assert kept < plain.calls[first - 1][2], "the second read must start inside a word"
    directory = os.open("/", os.O_RDONLY)  # reading it fails with EISDIR
    cases = [
        # what, the run, its status, output and standard error
        ("a directory", Run(command, stdin=directory), 1, dialogue.expected_output(b""),
         failure("input", errno.EISDIR)),
        ("fd 0 closed", Run(command, preexec_fn=lambda: os.close(0)), 1,
         dialogue.expected_output(b""), failure("input", errno.EBADF)),
        ("/dev/null", Run(command, stdin=subprocess.DEVNULL), 0, dialogue.expected_output(b""),
         None),
        ("EIO at the first read", Run(command, LONG, inject=nth(plain.calls, first, "EIO")), 1,
         dialogue.expected_output(b""), failure("input", errno.EIO)),
        ("EIO at a later read", Run(command, LONG, inject=nth(plain.calls, later, "EIO")), 1,
         dialogue.expected_output(LONG[:kept]), failure("input", errno.EIO)),
    ] + [
        (f"{error} at the {which} read", Run(command, LONG, inject=nth(plain.calls, k, error)),
         0, dialogue.expected_output(LONG), None)
        for error in ("EINTR", "EAGAIN") for which, k in (("first", first), ("later", later))
    ] + [
        # The wait in poll(2) that EAGAIN starts is itself interrupted.
        ("EAGAIN, then poll interrupted",
         Run(command, LONG, inject=(nth(plain.calls, later, "EAGAIN"), "poll:error=EINTR:when=1")),
         0, dialogue.expected_output(LONG), None),
        # A wait that fails for good is a failed read, not one to retry.
        ("EAGAIN, then poll failing",
         Run(command, LONG, inject=(nth(plain.calls, later, "EAGAIN"), "poll:error=ENOMEM:when=1")),
         1, dialogue.expected_output(LONG[:kept]), failure("input", errno.ENOMEM)),
    ]
    os.close(directory)
    found = [f"standard input {what}: {p}" for what, run, status, out, error in cases
             for p in run.problems(status, out, error)]
    return found + non_blocking_pipe(command)


def non_blocking_pipe(command):
    """Standard input a pipe left non-blocking, which the answers reach only
    once the program has shown its menu and has had to wait for them."""
    what = "standard input a non-blocking pipe"
    if STOPPED:
        return [f"{what}: {p}" for p in not_run()]
    reader, writer = os.pipe()
    os.set_blocking(reader, False)
    child = harness.start(command, stdin=reader, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, env=ENV)
    os.close(reader)
    out = bytearray()
    deadline = time.monotonic() + harness.HANG_SECONDS
    while not out.endswith(dialogue.MENU):
        ready, _, _ = select.select([child.stdout], [], [], max(0.0, deadline - time.monotonic()))
        if not ready or len(out) > harness.MOST_OUTPUT:
            harness.stop(child)
            os.close(writer)
            STOPPED.append("hung" if not ready else "flooded")
            return [f"{what}: no menu after {harness.HANG_SECONDS} s" if not ready else
                    f"{what}: wrote more than {harness.MOST_OUTPUT:,} bytes before its menu"]
        piece = os.read(child.stdout.fileno(), 65536)
        if not piece:
            break
        out += piece

    def feed():
        with open(writer, "wb") as w:
            for at in range(0, len(LONG), 4096):
                w.write(LONG[at:at + 4096])
                w.flush()

    with concurrent.futures.ThreadPoolExecutor(1) as pool:
        fed = pool.submit(feed)
        try:
            rest, error, flooded = harness.collect(child)
        except subprocess.TimeoutExpired:
            STOPPED.append("hung")
            return [f"{what}: the program hung"]
        finally:
            try:
                fed.result()
            except BrokenPipeError:
                pass  # the program stopped reading; its status says why
    done = subprocess.CompletedProcess(command, child.returncode, bytes(out + rest), error)
    done.flooded = flooded
    return [f"{what}: {p}" for p in harness.problems(done, 0, dialogue.expected_output(LONG))]


def failed_write(command, given, plain, k):
    """Problems of a run whose k-th write call fails, held to the run
    `plain` without a failure."""
    writes = output_calls(plain.calls)
    printed = sum(plain.calls[w - 1][2] for w in writes[:k - 1])
    # Up to the failure the run is the same as the plain one; after it, the
    # program must read no more.
    read_before = sum(c[2] for c in plain.calls[:writes[k - 1] - 1]
                      if c[0] == "read" and c[1] == 0)
    run = Run(command, given, inject=nth(plain.calls, writes[k - 1], "ENOSPC"))
    # The dialogue up to the failure, without the piece that failed.
    found = run.problems(1, dialogue.expected_output(given)[:printed],
                         failure("output", errno.ENOSPC))
    if not run.skipped and run.consumed != read_before:
        found.append(f"read {run.consumed} bytes of input; it had read {read_before} "
                     f"when the write failed")
    return found


def writes(command):
    failures = []
    for what, given in (("a long session", LONG), ("a short one", SHORT)):
        plain = Run(command, given, trace="read,write,writev")
        wrong = plain.problems(0, dialogue.expected_output(given))
        failures += [f"{what}: {p}" for p in wrong]
        if wrong:
            continue  # its write calls are no guide to the ones to fail
        calls = len(output_calls(plain.calls))
        stdin_reads = sum(1 for c in plain.calls if c[0] == "read" and c[1] == 0)
        most = most_write_calls(len(plain.stdout), stdin_reads)
        if given is LONG and calls > most:
            failures.append(f"{what}: {calls} write calls, at most {most} expected")
            continue  # failing them all in turn would take for ever
        with concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 4) as pool:
            found = pool.map(lambda k: failed_write(command, given, plain, k),
                             range(1, calls + 1))
            failures += [f"{what}, write call {k} of {calls} failed: {p}"
                         for k, problems in enumerate(found, 1) for p in problems]
        # A write that takes nothing, and says so without an error, has
        # failed too: it must not be tried for ever.
        first = output_calls(plain.calls)[0]
        nothing = Run(command, given, inject=nth(plain.calls, first, "0"))
        failures += [f"{what}, a first write that takes nothing: {p}"
                     for p in nothing.problems(1, b"", failure("output", errno.EIO))]
        # An interrupted write is tried again, and loses nothing.
        writes_out = output_calls(plain.calls)
        for which, k in (("first", writes_out[0]), ("last", writes_out[-1])):
            interrupted = Run(command, given, inject=nth(plain.calls, k, "EINTR"))
            failures += [f"{what}, EINTR at the {which} write: {p}"
                         for p in interrupted.problems(0, plain.stdout)]
    failures += non_blocking_output(command)
    nowhere = Run(command, LONG, stdout=subprocess.DEVNULL)
    failures += [f"standard output /dev/null: {p}" for p in nowhere.problems(0, None)]
    # A real full disk, not an injected one: the long session fails at its
    # first full block, the short one only at its last flush.
    with open("/dev/full", "wb") as full:
        for what, given in (("a long session", LONG), ("a short one", SHORT)):
            failures += [f"{what} to /dev/full: {p}" for p in Run(command, given, stdout=full)
                         .problems(1, None, failure("output", errno.ENOSPC))]
    # Standard output closed, and a file-size limit: SIGXFSZ ends the run
    # as it comes, silently, as it ends cat; ignored, the write that passes
    # the limit fails.
    failures += [f"standard output fd 1 closed: {p}" for p in Run(
        command, SHORT, preexec_fn=lambda: os.close(1)).problems(
            1, None, failure("output", errno.EBADF))]
    for what, ignored, status, error in (
            ("as it comes", False, -signal.SIGXFSZ, None),
            ("ignored", True, 1, failure("output", errno.EFBIG))):
        def limit(ignored=ignored):
            resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))
            if ignored:
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)

        with tempfile.TemporaryFile() as out:
            failures += [f"a file-size limit, SIGXFSZ {what}: {p}" for p in Run(
                command, LONG, stdout=out, preexec_fn=limit).problems(status, None, error)]
    return failures + stops_when_nobody_reads(command)


def asleep(pid):
    """Whether the process waits (in poll, here), or is gone."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] in ("S", "Z")
    except FileNotFoundError:
        return True


def non_blocking_output(command):
    """Standard output a pipe left non-blocking, read a page at a time, and
    only while the program waits for room in it: a block written to a full
    pipe fails, and one written when a page is free comes out short. Every
    byte must still arrive once, in order."""
    what = "standard output a non-blocking pipe"
    if STOPPED:
        return [f"{what}: {p}" for p in not_run()]
    reader, writer = os.pipe()
    os.set_blocking(writer, False)
    with tempfile.TemporaryFile() as typed:
        typed.write(LONG)
        typed.seek(0)
        child = harness.start(command, stdin=typed, stdout=writer, stderr=subprocess.PIPE,
                              env=ENV)
    os.close(writer)
    out, error = bytearray(), bytearray()
    kept = {reader: out, child.stderr.fileno(): error}
    deadline = time.monotonic() + harness.HANG_SECONDS
    problem = None
    try:
        while kept and problem is None:
            while not asleep(child.pid) and time.monotonic() < deadline:
                time.sleep(0.0001)
            ready, _, _ = select.select(list(kept), [], [], max(0.0, deadline - time.monotonic()))
            if not ready:
                problem = "hung"
            for fd in ready:
                piece = os.read(fd, 4096)
                if not piece:
                    del kept[fd]
                else:
                    kept[fd] += piece
            if len(out) + len(error) > harness.MOST_OUTPUT:
                problem = "flooded"
        if problem is None:
            # The output has ended: the program ends with it.
            harness.collect(child, max(0.0, deadline - time.monotonic()))
    except subprocess.TimeoutExpired:
        problem = "hung"
    finally:
        harness.stop(child)
        child.stderr.close()
        os.close(reader)
    if problem:
        STOPPED.append(problem)
        return [f"{what}: " + (f"still running after {harness.HANG_SECONDS} s" if problem == "hung"
                               else f"wrote more than {harness.MOST_OUTPUT:,} bytes: stopped")]
    done = subprocess.CompletedProcess(command, child.returncode, bytes(out), bytes(error))
    return [f"{what}: {p}" for p in harness.problems(done, 0, dialogue.expected_output(LONG))]


def stops_when_nobody_reads(command):
    """With its reader gone, the first write ends the program by SIGPIPE,
    silently; with SIGPIPE ignored or blocked, every write fails, and the
    program must then stop, though its input would go on for ever, and say
    why."""
    found = []
    for what, signals, status, error in (
            ("as it comes", lambda: None, -signal.SIGPIPE, b""),
            ("ignored", lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN), 1,
             failure("output", errno.EPIPE)),
            ("blocked", lambda: signal.pthread_sigmask(signal.SIG_BLOCK, [signal.SIGPIPE]), 1,
             failure("output", errno.EPIPE))):
        found += [f"broken output, SIGPIPE {what}: {p}"
                  for p in nobody_reads(command, signals, status, error)]
    return found


def nobody_reads(command, signals, status, expected_error):
    """Problems of a run into a pipe without a reader, its signals set by
    `signals`, which must end with `status` and `expected_error`."""
    if STOPPED:
        return not_run()
    reader, writer = os.pipe()
    os.close(reader)

    def start():
        signal.signal(signal.SIGPIPE, signal.SIG_DFL)
        signals()

    child = harness.start(
        command, stdin=subprocess.PIPE, stdout=writer, stderr=subprocess.PIPE, bufsize=0,
        preexec_fn=start)
    os.close(writer)

    def feed():
        """Far more answers than the program needs to notice: 40 MB of
        tables; whether it read them all."""
        try:
            for _ in range(10_000):
                child.stdin.write(b"4 y " * 1000)  # under PIPE_BUF: written whole
            return True
        except BrokenPipeError:
            return False  # it stopped reading: the input pipe has no reader left
        finally:
            child.stdin.close()

    with concurrent.futures.ThreadPoolExecutor(1) as pool:
        fed = pool.submit(feed)
        try:
            _, error, flooded = harness.collect(child)
        except subprocess.TimeoutExpired:
            STOPPED.append("hung")
            return [f"still running after {harness.HANG_SECONDS} s"]
        finally:
            read_all = fed.result()
    if read_all:
        return ["the program read 40 MB of answers nobody saw"]
    if flooded:
        return [f"wrote more than {flooded:,} bytes to standard error"]
    if (child.returncode, error) != (status, expected_error):
        return [f"status {child.returncode}, standard error {error[:200]!r}; expected "
                f"{status}, {expected_error!r}"]
    return []


def main(argv):
    (what,), command = harness.command_line(argv[1:], __doc__)
    failures = {"reads": reads, "writes": writes}[what](command)
    return harness.verdict(failures, f"{what}: all as expected")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
