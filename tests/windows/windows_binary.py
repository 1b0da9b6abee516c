#!/usr/bin/env python3
"""The Windows program runs on a bare Windows PC, and is hardened.

usage: windows_binary.py OBJDUMP PROGRAM.exe [FLAGS COMPILE_COMMANDS OBJECT...]

From what `objdump -p` reads in the PE header: the program imports only
Windows' own DLLs, KERNEL32.dll, ADVAPI32.dll (which seeds the stack
guard) and the C runtime (msvcrt.dll, or the api-ms-win-crt-* DLLs of the
Universal CRT), and nothing of the compiler's, such as libstdc++-6.dll,
libgcc_s_seh-1.dll, libssp-0.dll or libwinpthread-1.dll: it is linked
statically. Its DllCharacteristics say ASLR (DYNAMIC_BASE) with 64-bit
addresses (HIGH_ENTROPY_VA), and DEP (NX_COMPAT).

With the hardening flags that the build gives the program's own objects
(FLAGS, one word, split at spaces: cmake/hardening.cmake's
hostel_fixed_hardening), the build's compile commands and the objects
that the program is linked from (a hardened build, HOSTEL_HARDEN), the
rest of the hardening, which the header does not show:

- the stack protector: functions of the program's own (those that its
  objects define) call __stack_chk_fail in the program;
- fortify: it leaves a call alone unless the compiler knows the size of
  the buffer and not that the call fits, and no call of the program may be
  such a one. So a probe, compiled with the flags of the program's own
  compile command, must turn a memcpy into a fixed buffer into
  __memcpy_chk: that shows that these flags fortify with this compiler and
  its headers. The fortified calls in the program are counted, whatever
  their number;
- the compile command of each of its objects carries FLAGS, none of them
  undone by a later flag, and optimisation, without which fortify does
  nothing; and its -Wformat comes before the project's -Wformat=2, or it
  would lower GCC's format checks;
- no writable section of its objects holds an address (a relocation): a
  table of code pointers there, such as a seam for tests, is what a stray
  write would redirect. (GCC builds no Control Flow Guard, which would
  check such calls.)
"""
import json
import os
import pathlib
import re
import shlex
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ beside the drivers
# The modules that every driver shares are in tests/, one folder up.
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent))
import harness

HARDENING = ("DYNAMIC_BASE", "HIGH_ENTROPY_VA", "NX_COMPAT")

# A copy of unknown size into a buffer of known size: what fortify checks.
PROBE = """\
#include <cstddef>
#include <cstring>
char probe_buffer[8];
void probe(const char* from, std::size_t size) { std::memcpy(probe_buffer, from, size); }
"""


def objdump(tool, *args):
    return subprocess.run([tool, *args], capture_output=True, text=True, check=True).stdout


def header_problems(tool, program):
    header = objdump(tool, "-p", program)
    problems = []
    imported = re.findall(r"^\s*DLL Name: (\S+)$", header, re.M)
    foreign = [dll for dll in imported if not re.fullmatch(
        r"(?i)kernel32\.dll|advapi32\.dll|msvcrt\.dll|api-ms-win-crt-[a-z0-9-]+\.dll", dll)]
    if foreign or "KERNEL32.dll" not in imported:
        problems.append(f"imports {imported}: not Windows' own DLLs alone")
    flags = re.search(r"^DllCharacteristics\s+([0-9a-fA-F]+)\n((?:\t+\S+\n)*)", header, re.M)
    named = flags[2].split() if flags else []
    missing = [f for f in HARDENING if f not in named]
    if missing:
        problems.append(f"DllCharacteristics {flags[1] if flags else '(none)'} {named} "
                        f"lack {missing}")
    print(f"imports {', '.join(imported)}; {', '.join(f for f in HARDENING if f in named)}")
    return problems


def own_commands(commands_path, objects):
    """The compile commands that make the objects, as (source file, flags,
    folder)."""
    wanted = {os.path.realpath(o) for o in objects}
    with open(commands_path) as f:
        entries = json.load(f)
    own = []
    for entry in entries:
        flags = shlex.split(entry["command"]) if "command" in entry else entry["arguments"]
        if os.path.realpath(output_of(flags, entry["directory"])) in wanted:
            own.append((os.path.basename(entry["file"]), flags, entry["directory"]))
    return own


def callers(disassembly):
    """For each function of a disassembly, the functions it calls."""
    calls, function = {}, None
    for line in disassembly.splitlines():
        label = re.match(r"[0-9a-f]+ <(.+)>:$", line)
        if label:
            function = label[1]
            calls.setdefault(function, set())
            continue
        called = re.search(r"\scall\s+[0-9a-f]+ <([^>+]+)>$", line)
        if called and function:
            calls[function].add(called[1])
    return calls


def defined_functions(tool, obj):
    """The functions that an object file defines (COFF symbols of type
    0x20, external or static, in a section of the file)."""
    return set(re.findall(
        r"^\[\s*\d+\]\(sec\s+[1-9]\d*\)\(fl 0x[0-9a-f]+\)\(ty\s+20\)\(scl\s+[23]\) "
        r"\(nx \d+\) 0x[0-9a-f]+ (\S+)$", objdump(tool, "-t", obj), re.M))


def code_pointers(tool, obj, functions):
    """The addresses of code that an object file puts in sections the
    program may write (not READONLY): each as "section: target". A target
    is code when it is a code section or one of `functions`. The .ctors and
    .dtors lists are left out: the linker puts them in .text."""
    sections = re.findall(r"^\s*\d+ (\S+) .*\n\s+(.*)$", objdump(tool, "-h", obj), re.M)
    found = []
    for name, flags in sections:
        if "RELOC" not in flags or "READONLY" in flags or name in (".ctors", ".dtors"):
            continue
        relocations = objdump(tool, "-r", "-j", name, obj)
        for target in re.findall(r"^[0-9a-f]+ \S+\s+(\S+)$", relocations, re.M):
            symbol = re.sub(r"[+-]0x[0-9a-f]+$", "", target)
            if symbol.startswith(".text") or symbol in functions:
                found.append(f"{name}: {target}")
    return found


def output_of(flags, folder):
    return os.path.join(folder, flags[flags.index("-o") + 1])


def same_setting(flag):
    """A pattern of the flags that set what `flag` sets, of which the
    compiler takes the last: -D and -U of one macro, and the stack
    protector's levels and its no-; None for any other flag."""
    macro = re.fullmatch(r"-D(\w+)(=.*)?", flag)
    if macro:
        return rf"-[DU]{macro[1]}(=.*)?"
    return r"-f(no-)?stack-protector.*" if flag.startswith("-fstack-protector") else None


def flag_problems(name, flags, wanted):
    """What is wrong with a compile command's `flags`: one of `wanted`
    missing or undone after it, or what
    harness.optimisation_and_format_problems() finds."""
    problems = []
    missing = [f for f in wanted if f not in flags]
    if missing:
        problems.append(f"{name} is compiled without {' '.join(missing)}")
    for flag in wanted:
        setting = same_setting(flag)
        last = [f for f in flags if setting and re.fullmatch(setting, f)][-1:]
        if last and last[0] != flag:
            problems.append(f"{name}: {last[0]} comes after {flag}")
    return problems + harness.optimisation_and_format_problems(name, flags)


def probe_fortifies(tool, flags, folder):
    """Whether the compile command `flags`, on the probe, calls __memcpy_chk."""
    with tempfile.TemporaryDirectory() as work:
        source = os.path.join(work, "probe.cpp")
        with open(source, "w") as f:
            f.write(PROBE)
        command, skip = [], False
        for at, flag in enumerate(flags):
            if skip:
                skip = False
            elif flag in ("-o", "-c", "-MT", "-MF", "-MQ"):
                skip = True
            elif flag not in ("-MD", "-MMD") and at > 0 and not flag.endswith(
                    (".cpp", ".cc", ".c")):
                command.append(flag)
        made = os.path.join(work, "probe.o")
        subprocess.run([flags[0], *command, "-c", source, "-o", made], cwd=folder,
                       check=True)
        return re.search(r"\s__memcpy_chk$", objdump(tool, "-t", made), re.M) is not None


def hardening_problems(tool, program, wanted, commands_path, objects):
    """What shows that `program` is not hardened with the flags `wanted`
    (a list), from the compile commands of its `objects`."""
    own = own_commands(commands_path, objects)
    if len(own) != len(objects):
        return [f"{commands_path} makes {len(own)} of the program's {len(objects)} objects"]
    problems = []
    for name, flags, _ in own:
        problems += flag_problems(name, flags, wanted)
    if not problems:
        print(f"the compile commands of the program's {len(own)} objects carry "
              f"{' '.join(wanted)}")

    functions = set()
    for _, flags, folder in own:
        functions |= defined_functions(tool, output_of(flags, folder))
    calls = callers(objdump(tool, "-d", "--no-show-raw-insn", program))
    guarded = sorted(f for f in functions if "__stack_chk_fail" in calls.get(f, ()))
    if not guarded:
        problems.append("no function of the program's own calls __stack_chk_fail: "
                        "the stack protector is not in")
    print(f"stack protector: {len(guarded)} of the program's {len(functions)} functions "
          f"check the guard")

    every_function = functions | set(re.findall(r"^\[\s*\d+\]\(sec\s+\d+\)\(fl 0x[0-9a-f]+\)\(ty\s+20\)"
                                    r"\(scl\s+\d+\) \(nx \d+\) 0x[0-9a-f]+ (\S+)$",
                                    objdump(tool, "-t", program), re.M))
    pointers = [f"{name} {p}" for name, flags, folder in own
                for p in code_pointers(tool, output_of(flags, folder), every_function)]
    if pointers:
        problems.append(f"code pointers in writable data: {', '.join(pointers)}")
    else:
        print(f"no object of the program's {len(own)} puts a code pointer in writable data")

    fortified = sorted({c for f in functions for c in calls.get(f, ())
                        if re.fullmatch(r"__\w+_chk", c) and c != "__stack_chk_fail"})
    print(f"fortify: the program calls {', '.join(fortified) or 'no checked function'}"
          f"{'' if fortified else ' (none of its calls is one that fortify checks)'}")
    name, flags, folder = own[0]
    if probe_fortifies(tool, flags, folder):
        print(f"fortify: with the flags of {name}, a memcpy into a buffer of 8 bytes calls "
              f"__memcpy_chk")
    else:
        problems.append(f"with the flags of {name}, a memcpy into a buffer of 8 bytes is not "
                        f"fortified: no __memcpy_chk")
    return problems


def main(tool, program, wanted=None, commands_path=None, *objects):
    problems = header_problems(tool, program)
    if commands_path:
        problems += hardening_problems(tool, program, wanted.split(), commands_path, objects)
    return harness.verdict([f"{program}: {p}" for p in problems])


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
