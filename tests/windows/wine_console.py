#!/usr/bin/env python3
"""Types a session at a real console: the Windows program under wine, in a
pseudo-terminal that tmux keeps.

usage: wine_console.py PROGRAM -- RUN...

RUN... is the command that runs a Windows program (wine). Standard input
and output are then wine's console, which the program reads with
ReadConsoleW and writes with WriteConsoleW. The session books "Мария",
renames her to "Françoise" and back, each rename showing both names, cancels
her by typing "Мария" again, and finds her gone; the answers are typed one
at a time, each once its prompt shows. The screen must hold every line
that the dialogue model says the program ends before a read, the names in
them as they were typed (the console's code page would have made "?????"
of them), and the run must end with status 0.

A prompt that has not shown within harness.HANG_SECONDS means the program
is stuck, not slow.
"""
import contextlib
import os
import pathlib
import shlex
import signal
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ beside the drivers
# The modules that every driver shares are in tests/, one folder up.
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent))
import dialogue
import harness

PROMPT_SECONDS = harness.HANG_SECONDS

ANSWERS = ["1", "1", "1", "Мария", "y",
           "6", "1", "1", "Мария", "Françoise", "y",
           "6", "1", "1", "Françoise", "Мария", "y",
           "5", "1", "1", "Мария", "y",
           "5", "1", "1", "Мария", "n"]



def replies():
    """What the program prints before each read, from the dialogue model.
    The console echoes each answer and its Enter, so each reply starts a
    line of its own."""
    out, reads = dialogue.replay("".join(a + "\n" for a in ANSWERS).encode())
    ends = [r.printed for r in reads]
    return [out[start:end].decode() for start, end in zip([0] + ends, ends)]


def prompts():
    """The last line of each reply, without the blanks at its end (the
    screen has none)."""
    return [reply.rsplit("\n", 1)[-1].rstrip() for reply in replies()]


def shown():
    """The lines that the screen must hold whole: those of each reply but
    its last, which the echoed answer follows."""
    return [line.rstrip() for reply in replies() for line in reply.split("\n")[:-1]
            if line.strip()]


class Tmux:
    """A tmux server of its own, with one window that runs `command`.

    The server and the window's processes leave the driver's process
    groups, so the harness's watcher is told of them: should the driver go
    before close(), they go too. The screen and the lines it keeps are
    tmux's own, so a program that writes without end costs only those
    lines. tmux keeps history_limit lines (2,000), and once it has them
    drops a tenth; the session fills less than two screens, so a history
    of half the limit is a flood."""

    def __init__(self, folder, command):
        self.base = ["tmux", "-S", os.path.join(folder, "tmux"), "-f", "/dev/null"]
        harness.when_gone(self.base + ["kill-server"])
        self.tmux("new-session", "-d", "-x", "200", "-y", "60", command)
        # The window's shell leads a session of its own, and the program
        # and wine are in its group.
        self.window = int(self.tmux("display-message", "-p", "#{pane_pid}"))
        harness.adopt(self.window)

    def tmux(self, *args):
        done = harness.run(self.base + list(args))
        if done.returncode != 0 or done.flooded:
            raise AssertionError(f"tmux {' '.join(args)}: status {done.returncode}, "
                                 f"{done.stderr[:300]!r}")
        return done.stdout.decode(errors="replace")

    def screen(self):
        return self.tmux("capture-pane", "-p", "-J", "-S", "-")

    def flooded(self):
        size, limit = self.tmux("display-message", "-p", "#{history_size} #{history_limit}").split()
        return int(size) > int(limit) // 2

    def type(self, text):
        self.tmux("send-keys", "-l", text)
        self.tmux("send-keys", "Enter")

    def close(self):
        # The window's shell is tmux's child until tmux has gone, so its
        # pid, the group's id, is not yet free for another process.
        with contextlib.suppress(ProcessLookupError):
            os.killpg(self.window, signal.SIGKILL)
        harness.run(self.base + ["kill-server"])
        harness.release(self.window)


def last_line(screen):
    lines = [line.rstrip() for line in screen.split("\n") if line.strip()]
    return lines[-1] if lines else ""


def wait_for(what, seconds):
    deadline = time.monotonic() + seconds
    while not what():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.1)
    return True


def main(argv):
    program, run = argv[1], argv[argv.index("--") + 1:]
    with tempfile.TemporaryDirectory() as folder:
        status_file = os.path.join(folder, "status")
        command = (shlex.join(run + [program]) + f"; echo $? > {shlex.quote(status_file)}"
                   + "; sleep 600")
        tmux = Tmux(folder, command)
        try:
            for answer, prompt in zip(ANSWERS, prompts()):
                came = wait_for(lambda: tmux.flooded() or last_line(tmux.screen()) == prompt,
                                PROMPT_SECONDS)
                if tmux.flooded():
                    print(f"waiting for the prompt {prompt!r}, the program wrote far more lines "
                          f"than the session has; stopped. The screen ends with "
                          f"{tmux.screen().rstrip()[-300:]!r}")
                    return 1
                if not came:
                    print(f"the prompt {prompt!r} did not show; the screen ends with "
                          f"{tmux.screen().rstrip()[-300:]!r}")
                    return 1
                tmux.type(answer)
            ended = wait_for(lambda: tmux.flooded() or os.path.exists(status_file) and
                             open(status_file).read().endswith("\n"), PROMPT_SECONDS)
            ended = ended and not tmux.flooded()
            screen = tmux.screen()
        finally:
            tmux.close()
        status = open(status_file).read().strip() if ended else "still running"
    lines = [line.rstrip() for line in screen.split("\n")]
    problems = [f"the screen has no line {line!r}"
                for line in dict.fromkeys(shown()) if line not in lines]
    if status != "0":
        problems.append(f"exit status {status}, expected 0")
    return harness.verdict(problems and problems + ["the screen:\n" + screen],
                           "Мария booked, renamed and cancelled at wine's console, as typed")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
