#!/usr/bin/env python3
"""The program needs nothing but the C library when it runs.

usage: runtime_libraries.py elf READELF PROGRAM
       runtime_libraries.py pe OBJDUMP NM PROGRAM.exe

An ELF program must name libc.so.6 alone as NEEDED, but for the C
library's own dynamic loader, its interpreter, which the system loads for
every program anyway: on arm64 and armhf it holds the stack protector's
guard (__stack_chk_guard), so the program names it there. A Windows one
import only Windows' own DLLs (KERNEL32, ADVAPI32 for the stack
protector's guard, msvcrt). Neither may define or call anything of a C++
run-time library: exception handling (__cxa_* but __cxa_atexit and
__cxa_finalize, which are the C library's; __gxx_personality_*), the
unwinder (_Unwind_*), operator new and delete, the C++ library's
std::__throw_*, and on Windows winpthread's pthread_* (on Linux those
are the C library's own). The symbols are read from the
program as built, not from its sources.
"""
import re
import subprocess
import sys

sys.dont_write_bytecode = True  # no __pycache__ beside the drivers
import harness  # beside this file

WINDOWS_DLLS = {"KERNEL32.dll", "ADVAPI32.dll", "msvcrt.dll"}

RUNTIME_SYMBOL = re.compile(
    r"^(__cxa_(?!atexit$|finalize$)"  # exceptions, guarded statics, pure virtuals
    r"|__gxx_personality_"
    r"|_Unwind_"
    r"|_Z(n[wa]|d[la])"  # operator new, new[], delete, delete[]
    r"|_Z.*__throw_)")  # std::__throw_length_error and the like
WINPTHREAD_SYMBOL = re.compile(r"^pthread_")


def output(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def elf(readelf, program):
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]",
                        output(readelf, "-d", "-W", program))
    loader = re.findall(r"Requesting program interpreter: .*/([^/\]]+)\]",
                        output(readelf, "-l", "-W", program))
    # Every symbol, defined or not, of .dynsym and of .symtab when it is
    # still there: the name is the last field of each row.
    symbols = set()
    for line in output(readelf, "-s", "-W", program).splitlines():
        fields = line.split()
        if len(fields) >= 8 and fields[0].endswith(":"):
            symbols.add(fields[7].split("@")[0])
    return needed, {"libc.so.6", *loader}, symbols


def pe(objdump, nm, program):
    needed = re.findall(r"DLL Name: (\S+)", output(objdump, "-p", program))
    symbols = {line.split()[-1] for line in output(nm, program).splitlines() if line.split()}
    return needed, WINDOWS_DLLS, symbols


def main(argv):
    kinds = {"elf": (elf, 2), "pe": (pe, 3)}
    if len(argv) < 2 or argv[1] not in kinds or len(argv) != 2 + kinds[argv[1]][1]:
        sys.exit(__doc__.split("\n\n")[1])
    read, _ = kinds[argv[1]]
    needed, allowed, symbols = read(*argv[2:])
    faults = []
    if not needed or not set(needed) <= allowed:
        faults.append(f"needs {sorted(set(needed))}; only {sorted(allowed)} may be needed")
    if argv[1] == "elf" and "libc.so.6" not in needed:
        faults.append(f"names {needed} as NEEDED, and not libc.so.6")
    runtime = sorted(s for s in symbols if RUNTIME_SYMBOL.match(s)
                     or (argv[1] == "pe" and WINPTHREAD_SYMBOL.match(s)))
    if runtime:
        faults.append("defines or calls the C++ run-time's " + ", ".join(runtime))
    return harness.verdict([f"{argv[-1]}: {fault}" for fault in faults],
                           f"{argv[-1]}: needs {', '.join(needed)}, and nothing of a C++ "
                           f"run-time among its {len(symbols)} symbols")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
