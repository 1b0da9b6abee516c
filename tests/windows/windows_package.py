#!/usr/bin/env python3
"""Checks the Windows ZIP: its guide and its program, and that it is
reproducible.

usage: windows_package.py guide ZIP VERSION OBJDUMP -- RUN...
       windows_package.py reproducible SOURCE WORK ZIP_NAME OBJDUMP FLAGS

RUN... is the command that runs a Windows program (wine, as the build's
CMAKE_CROSSCOMPILING_EMULATOR gives it; nothing on Windows itself).
ZIP_NAME is the ZIP's name without .zip, which is also the folder that
holds everything in it (cmake/windows_package.cmake's
CPACK_PACKAGE_FILE_NAME), and FLAGS the hardening flags of the program's
objects, one word (windows_binary.py).

  guide         the ZIP's README.txt is the guide for Windows users: plain
                ASCII with CR LF line ends, for any Notepad; it names the
                version and gives none of the Linux build's commands. Its
                answer file, fed to hostel.exe by each command that it
                shows for cmd, plays what the dialogue model prints for it.
                And the ZIP's hostel.exe is stripped.
  reproducible  builds the windows preset's program and ZIP twice, with the
                same SOURCE_DATE_EPOCH, from the source and from a copy of
                it at another path, into two trees at other paths: the two
                programs and the two ZIPs must be the same bytes, and carry
                that time. And the preset's program is hardened, as
                windows_binary.py checks it: these trees are the preset's
                own, whatever the build that runs the test.
"""
import json
import os
import pathlib
import re
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zipfile

sys.dont_write_bytecode = True  # no __pycache__ beside the drivers
# The modules that every driver shares are in tests/, one folder up.
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent))
import dialogue
import harness
import windows_binary

def package_folder(archive):
    """The folder in which the ZIP at `archive` holds everything, with its
    slash: CPack names it as it names the ZIP."""
    return pathlib.Path(archive).name.removesuffix(".zip") + "/"


# Words of the Linux build and its tools, which a Windows user has no use for.
LINUX = re.compile(r"\b(printf|apt|apt-get|dpkg|sudo|cmake|man|Ctrl-D)\b|build/|\./hostel|"
                   r"\| *hostel\b")


def stripped_problems(tool, program):
    """What shows that a PE program is not stripped."""
    symbols = windows_binary.objdump(tool, "-t", program)
    sections = re.findall(r"^\s*\d+\s+(\S+)", windows_binary.objdump(tool, "-h", program), re.M)
    debug = [s for s in sections if s.startswith(".debug")]
    return ([] if "no symbols" in symbols else ["it has a symbol table"]) + \
        ([f"it has debug sections {debug}"] if debug else [])


# ------------------------------------------------------------------ guide --

def guide_example(text):
    """The answer file that the guide shows (the indented block after the
    line that ends in "holding"), and the commands it gives for cmd (its
    indented lines that start hostel.exe with an input file, or cmd /c)."""
    block = re.search(r"holding\n\n((?:    .*\n)+)", text)
    answers = "".join(line[4:] + "\n" for line in block[1].splitlines()) if block else None
    commands = re.findall(r"^    (hostel\.exe <.*|cmd /c \".*\")$", text, re.M)
    return answers, commands


def play_command(run, folder, command, answers):
    """Runs one of the guide's cmd commands in the unpacked folder, on the
    answer file saved as Notepad saves it; returns what is wrong."""
    with open(os.path.join(folder, "answers.txt"), "wb") as f:
        f.write(harness.crlf(answers))
    inner = command[len('cmd /c "'):-1] if command.startswith("cmd /c ") else command
    output = re.search(r">\s*(\S+)$", inner)
    written = os.path.join(folder, output[1]) if output else None
    if written and os.path.exists(written):
        os.remove(written)
    try:
        # What it writes to the file counts towards the most it may write.
        done = harness.run(run + ["cmd", "/c", inner], cwd=folder, stdin=subprocess.DEVNULL,
                           elsewhere=written and (lambda: os.path.exists(written) and
                                                  os.path.getsize(written)))
    except subprocess.TimeoutExpired:
        return [f"{command}: still running after {harness.HANG_SECONDS} s"]
    if written and not done.flooded:
        with open(written, "rb") as f:
            done.stdout = f.read()
    expected = harness.crlf(dialogue.expected_output(answers))
    return [f"{command}: {p}" for p in harness.problems(done, 0, expected)]


def guide(archive, version, tool, run):
    top = package_folder(archive)
    with zipfile.ZipFile(archive) as z, tempfile.TemporaryDirectory() as folder:
        if top + "README.txt" not in z.namelist():
            return [f"{archive} holds no {top}README.txt"]
        raw = z.read(top + "README.txt")
        z.extractall(folder)
        folder = os.path.join(folder, top)
        program = os.path.join(folder, "hostel.exe")
        os.chmod(program, 0o755)
        problems = []
        if raw.count(b"\n") != raw.count(b"\r\n") or raw.count(b"\r") != raw.count(b"\r\n"):
            problems.append("README.txt has line ends other than CR LF")
        if not raw.endswith(b"\r\n"):
            problems.append("README.txt does not end with a line end")
        if not raw.isascii():
            problems.append("README.txt is not plain ASCII")
        text = raw.decode(errors="replace").replace("\r\n", "\n")
        if not text.startswith(f"hostel {version} for Windows\n") or "@" in text.split("\n")[0]:
            problems.append(f"README.txt's title does not name hostel {version}: "
                            f"{text.splitlines()[0]!r}")
        linux = sorted({m[0] for m in LINUX.finditer(text)})
        if linux:
            problems.append(f"README.txt speaks of the Linux build: {linux}")
        answers, commands = guide_example(text)
        if answers is None or len(commands) < 2:
            problems.append(f"README.txt shows no answer file, or not its commands for cmd: "
                            f"{answers!r}, {commands}")
        else:
            for command in commands:
                problems += play_command(run, folder, command, answers.encode())
        problems += [f"the ZIP's hostel.exe: {p}" for p in stripped_problems(tool, program)]
        if not problems:
            print(f"README.txt: ASCII, CR LF, hostel {version}, nothing of the Linux build; "
                  f"its answer file plays by its {len(commands)} commands "
                  f"({'; '.join(commands)}); the ZIP's hostel.exe is stripped")
        return problems


# ----------------------------------------------------------- reproducible --

def build_tree(source, tree, zip_name):
    """Configures the windows preset from `source` into `tree`, without the
    tests, builds it and packs the ZIP, `zip_name`.zip; returns its path. Each step
    takes a few seconds, so one that outlasts a run's hang time hangs."""
    env = dict(os.environ, SOURCE_DATE_EPOCH=str(harness.EPOCH))
    env.pop("DESTDIR", None)
    for command, folder in ((["cmake", "--preset", "windows", "-B", tree,
                              "-DBUILD_TESTING=OFF"], source),
                            (["cmake", "--build", tree], source),
                            (["cpack", "--config", os.path.join(tree, "CPackConfig.cmake"),
                              "-B", tree], tree)):
        done = harness.run(command, cwd=folder, env=env)
        if done.flooded or done.returncode != 0:
            raise AssertionError(f"{' '.join(command)}: status {done.returncode}\n"
                                 + (done.stdout + done.stderr).decode(errors="replace"))
    return os.path.join(tree, zip_name + ".zip")


def pe_time(data):
    """The TimeDateStamp of a PE file's COFF header."""
    (at,) = struct.unpack_from("<I", data, 0x3C)
    if data[at:at + 4] != b"PE\0\0":
        raise AssertionError("not a PE file")
    return struct.unpack_from("<I", data, at + 8)[0]


def zip_differences(a, b):
    """Which entries of two ZIPs differ, and how."""
    with zipfile.ZipFile(a) as za, zipfile.ZipFile(b) as zb:
        ia = {i.filename: i for i in za.infolist()}
        ib = {i.filename: i for i in zb.infolist()}
        said = [f"entries {sorted(ia)} and {sorted(ib)}"] if set(ia) != set(ib) else []
        for name in sorted(set(ia) & set(ib)):
            x, y = ia[name], ib[name]
            fields = [f for f in ("date_time", "CRC", "file_size", "external_attr", "extra")
                      if getattr(x, f) != getattr(y, f)]
            if fields:
                said.append(f"{name}: {', '.join(fields)}")
        return said or ["the same entries: the archive's own bytes differ"]


def reproducible(source, work, zip_name, tool, flags):
    os.makedirs(work, exist_ok=True)
    base = tempfile.mkdtemp(prefix="reproducible.", dir=work)
    elsewhere = os.path.join(base, "a", "longer", "path")
    copy = os.path.join(elsewhere, "hostel")
    shutil.copytree(source, copy, symlinks=True,
                    ignore=shutil.ignore_patterns("build", ".git", "__pycache__"))
    trees = [os.path.join(base, "tree"), os.path.join(elsewhere, "build")]
    zips = [build_tree(source, trees[0], zip_name), build_tree(copy, trees[1], zip_name)]
    problems = []
    programs = []
    for tree in trees:
        with open(os.path.join(tree, "hostel.exe"), "rb") as f:
            programs.append(f.read())
    if programs[0] != programs[1]:
        problems.append(f"the two hostel.exe differ, first at byte "
                        f"{harness.first_difference(*programs)} of {len(programs[0])} and "
                        f"{len(programs[1])}")
    if pe_time(programs[0]) != harness.EPOCH:
        problems.append(f"hostel.exe's PE time is {pe_time(programs[0])}, not "
                        f"SOURCE_DATE_EPOCH {harness.EPOCH}")
    packed = []
    for path in zips:
        with open(path, "rb") as f:
            packed.append(f.read())
    if packed[0] != packed[1]:
        problems.append(f"the two ZIPs differ: {'; '.join(zip_differences(*zips))}")
    with zipfile.ZipFile(zips[0]) as z:
        # CPack writes the time as the local time of SOURCE_DATE_EPOCH.
        times = {i.filename: i.date_time for i in z.infolist()}
        stray = {n: t for n, t in times.items() if t != time.localtime(harness.EPOCH)[:6]}
        if stray:
            problems.append(f"ZIP entries whose time is not SOURCE_DATE_EPOCH's: {stray}")
        zipped = z.read(package_folder(zips[0]) + "hostel.exe")
    if pe_time(zipped) != harness.EPOCH:
        problems.append(f"the ZIP's hostel.exe has the PE time {pe_time(zipped)}")

    # Without the tests, the tree compiles the program's objects alone.
    commands = os.path.join(trees[0], "compile_commands.json")
    with open(commands) as f:
        objects = [windows_binary.output_of(
            shlex.split(e["command"]) if "command" in e else e["arguments"], e["directory"])
            for e in json.load(f)]
    problems += [f"the windows preset's program: {p}" for p in
                 windows_binary.hardening_problems(tool, os.path.join(trees[0], "hostel.exe"),
                                                   flags.split(), commands, objects)]
    if problems:
        problems.append(f"the trees stay in {base}, for a look at what differs")
    else:
        shutil.rmtree(base)
        print(f"two builds from two paths with SOURCE_DATE_EPOCH={harness.EPOCH} give the same "
              f"hostel.exe ({len(programs[0])} bytes) and ZIP ({len(packed[0])} bytes), "
              f"with that time in the PE header and in every ZIP entry")
    return problems


def main(argv):
    if "--" in argv:
        split = argv.index("--")
        args, run = argv[1:split], argv[split + 1:]
    else:
        args, run = argv[1:], []
    mode, args = args[0], args[1:]
    if mode == "guide":
        problems = guide(*args, run)
    elif mode == "reproducible":
        problems = reproducible(*args)
    else:
        raise SystemExit(f"unknown mode {mode!r}")
    return harness.verdict(problems)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
