#!/usr/bin/env python3
"""The Windows program runs on a bare Windows PC, and is hardened.

usage: windows_binary.py OBJDUMP PROGRAM.exe

From what `objdump -p` reads in the PE header: the program imports only
Windows' own DLLs, KERNEL32.dll and the C runtime (msvcrt.dll, or the
api-ms-win-crt-* DLLs of the Universal CRT), and nothing of the compiler's,
such as libstdc++-6.dll, libgcc_s_seh-1.dll or libwinpthread-1.dll: it is
linked statically. Its DllCharacteristics say ASLR (DYNAMIC_BASE) with
64-bit addresses (HIGH_ENTROPY_VA), and DEP (NX_COMPAT).
"""
import re
import subprocess
import sys

HARDENING = ("DYNAMIC_BASE", "HIGH_ENTROPY_VA", "NX_COMPAT")


def main(objdump, program):
    header = subprocess.run([objdump, "-p", program], capture_output=True, text=True,
                            check=True).stdout
    problems = []
    imported = re.findall(r"^\s*DLL Name: (\S+)$", header, re.M)
    foreign = [dll for dll in imported if not re.fullmatch(
        r"(?i)kernel32\.dll|msvcrt\.dll|api-ms-win-crt-[a-z0-9-]+\.dll", dll)]
    if foreign or "KERNEL32.dll" not in imported:
        problems.append(f"imports {imported}: not Windows' own DLLs alone")
    flags = re.search(r"^DllCharacteristics\s+([0-9a-fA-F]+)\n((?:\t+\S+\n)*)", header, re.M)
    named = flags[2].split() if flags else []
    missing = [f for f in HARDENING if f not in named]
    if missing:
        problems.append(f"DllCharacteristics {flags[1] if flags else '(none)'} {named} "
                        f"lack {missing}")
    for p in problems:
        print(f"{program}: {p}")
    if not problems:
        print(f"{program}: imports {', '.join(imported)} only; {', '.join(HARDENING)}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
