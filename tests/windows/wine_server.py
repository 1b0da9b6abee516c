#!/usr/bin/env python3
"""Starts and stops the one wineserver that the Windows tests share.

usage: wine_server.py start WINESERVER PREFIX -- RUN...
       wine_server.py stop WINESERVER PREFIX

Every Windows program that wine runs talks to the wineserver of its prefix,
and a program that finds none starts one, which lingers a few seconds and
goes. Started once and kept (-p) for the whole test run, it costs one
start. `start` stops a server of PREFIX that is still there (the build's
test discovery leaves one), starts one that stays IDLE_SECONDS after its
last program, and has wine ready the prefix by running one program in it
(RUN... is the command that runs a Windows program), and starts a
program that keeps wine's desktop (see keep_desktop). `stop` stops both.
Should `stop` never come, because the test run was killed, the keeper
goes once the process that started `start` (ctest) has gone, and the
server IDLE_SECONDS after the last program.
"""
import os
import pathlib
import shlex
import subprocess
import sys

sys.dont_write_bytecode = True  # no __pycache__ beside the drivers
# The modules that every driver shares are in tests/, one folder up.
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent))
import harness

# The Windows tests start a program every second or so. After a longer
# pause (a test that builds), the next program starts a server again,
# which costs only that start.
IDLE_SECONDS = 30


def keep_desktop(run, quiet):
    """Keeps wine's desktop for as long as the test run.

    Every test program loads user32 (hostel.exe through ADVAPI32's
    cryptography, which the stack protector's guard comes from), and so
    uses the desktop, whose window explorer.exe keeps. One second after the
    last program that used it has ended, wine closes the desktop and tells
    explorer to quit; a program that starts while it does ends with status
    0, before it has written a byte. Between two runs, on a loaded machine,
    that takes a session now and then. So one program uses the desktop all
    along: cmd, waiting for a line that never comes, from a loop that ends
    when the process that started this one has gone. It leaves the groups
    of this driver, as the server does; `stop` ends it with the server."""
    waiting = f"while kill -0 {os.getppid()} 2>/dev/null; do sleep 1; done"
    subprocess.Popen(["sh", "-c", f"{waiting} | {shlex.join(run + ['cmd', '/c', 'set /p _='])}"],
                     start_new_session=True, **quiet)


def main(argv):
    action, wineserver, prefix = argv[1:4]
    env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all")
    quiet = {"env": env, "stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL,
             "stderr": subprocess.DEVNULL}
    if action == "stop":
        harness.run([wineserver, "-k"], **quiet)
        harness.run([wineserver, "-w"], **quiet)
        print(f"the wineserver of {prefix} has stopped")
        return 0
    os.makedirs(prefix, exist_ok=True)
    harness.run([wineserver, "-k"], **quiet)  # fails when there is none: fine
    harness.run([wineserver, "-w"], **quiet)
    # The server goes into a session of its own before this returns, and
    # stays when harness.run kills what is left of the command's group.
    started = harness.run([wineserver, f"-p{IDLE_SECONDS}"], **quiet)
    if started.returncode != 0:
        print(f"wineserver -p failed with status {started.returncode}")
        return 1
    run = argv[argv.index("--") + 1:]
    # The services that wine starts with the first program stay as long as
    # the server, with the standard streams they were given: none here.
    # They leave the program's group, as the server does.
    ready = harness.run(run + ["cmd", "/c", "exit"], **quiet)
    if ready.returncode != 0:
        print(f"wine cannot run a program in {prefix}: status {ready.returncode}")
        return 1
    keep_desktop(run, quiet)
    print(f"a wineserver for {prefix} runs until the tests are over")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
