#!/usr/bin/env python3
"""Starts and stops the one wineserver that the Windows tests share.

usage: wine_server.py start WINESERVER PREFIX -- RUN...
       wine_server.py stop WINESERVER PREFIX

Every Windows program that wine runs talks to the wineserver of its prefix,
and a program that finds none starts one, which lingers a few seconds and
goes. Started once and kept (-p) for the whole test run, it costs one
start. `start` stops a server of PREFIX that is still there (the build's
test discovery leaves one), starts a persistent one, and has wine ready
the prefix by running one program in it (RUN... is the command that runs a
Windows program). `stop` stops it.
"""
import os
import subprocess
import sys

sys.dont_write_bytecode = True  # no __pycache__ beside the drivers
import harness  # noqa: E402  (beside this file)

# Each step takes a second or two; one that takes this long hangs.
HANG_SECONDS = harness.HANG_SECONDS


def main(argv):
    action, wineserver, prefix = argv[1:4]
    env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all")
    quiet = {"env": env, "stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL,
             "stderr": subprocess.DEVNULL}
    if action == "stop":
        subprocess.run([wineserver, "-k"], **quiet)
        subprocess.run([wineserver, "-w"], **quiet, timeout=HANG_SECONDS)
        print(f"the wineserver of {prefix} has stopped")
        return 0
    os.makedirs(prefix, exist_ok=True)
    subprocess.run([wineserver, "-k"], **quiet)  # fails when there is none: fine
    subprocess.run([wineserver, "-w"], **quiet, timeout=HANG_SECONDS)
    started = subprocess.run([wineserver, "-p"], **quiet, timeout=HANG_SECONDS)
    if started.returncode != 0:
        print(f"wineserver -p failed with status {started.returncode}")
        return 1
    run = argv[argv.index("--") + 1:]
    # The services that wine starts with the first program stay as long as
    # the server, with the standard streams they were given: none here.
    ready = subprocess.run(run + ["cmd", "/c", "exit"], **quiet, timeout=HANG_SECONDS)
    if ready.returncode != 0:
        print(f"wine cannot run a program in {prefix}: status {ready.returncode}")
        return 1
    print(f"a wineserver for {prefix} runs until the tests are over")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
