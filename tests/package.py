#!/usr/bin/env python3
"""Checks the manual page and the Debian package.

usage: package.py manpage PAGE
       package.py build SOURCE WORK VERSION
       package.py contents SOURCE WORK VERSION
       package.py session WORK SESSION...
       package.py lintian WORK
       package.py hardening SOURCE WORK
       package.py reproducible SOURCE WORK VERSION

`build` is the fixture: it makes the package as `cmake --workflow --preset
deb` does, with the deb configure preset of SOURCE, then `cmake --build`
and `cpack`, in a fresh tree of its own. It leaves the package as
WORK/hostel.deb for the other checks, and the tree's compile commands as
WORK/compile_commands.json. Every build here is made under umask
077, where directories that follow the umask would come out 0700, and with
SOURCE_DATE_EPOCH set, so that `reproducible` can build again and expect
the same bytes. (The same umask too: CPack gives the three members of the
.deb archive the modes that the umask left them.)

A missing tool skips a check (status 77), except in CI (CI=true), where it
fails. With --sanitized (a sanitizer build) the package checks are skipped:
they build their own release tree, which the everyday build checks already.
"""
import gzip
import io
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tarfile
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ beside the sessions
import dialogue  # noqa: E402  (beside this file)
import run_session  # noqa: E402

SKIPPED = 77
# Any fixed time will do; the same in every build, so that builds compare.
EPOCH = "1798761600"
UMASK = 0o077


class Skip(Exception):
    pass


def cannot_run(message):
    """Skips the check, or fails it in CI, which must run every check."""
    if os.environ.get("CI") == "true":
        return AssertionError(message + " (CI must run this check)")
    return Skip(message)


def need(*tools):
    missing = [t for t in tools if shutil.which(t) is None]
    if missing:
        raise cannot_run("not installed: " + ", ".join(missing))


def run(*command, **how):
    """Runs a command; fails with its output unless it succeeds."""
    done = subprocess.run(command, capture_output=True, **how)
    if done.returncode != 0:
        raise AssertionError(f"{' '.join(command)}: status {done.returncode}\n"
                             + done.stdout.decode(errors="replace")
                             + done.stderr.decode(errors="replace"))
    return done.stdout


def package_name(version):
    arch = run("dpkg", "--print-architecture").decode().strip()
    return f"hostel_{version}-1_{arch}.deb"


def make_package(source, work, version):
    """Builds the package in a new tree under WORK; returns its path there."""
    need("cmake", "cpack", "dpkg", "dpkg-deb", "dpkg-shlibdeps", "file")
    os.makedirs(work, exist_ok=True)
    tree = tempfile.mkdtemp(prefix="tree.", dir=work)
    env = dict(os.environ, SOURCE_DATE_EPOCH=EPOCH)
    env.pop("DESTDIR", None)
    os.umask(UMASK)
    run("cmake", "--preset", "deb", "-B", tree, cwd=source, env=env)
    run("cmake", "--build", tree, env=env)
    run("cpack", "-G", "DEB", cwd=tree, env=env)
    made = [f for f in os.listdir(tree) if f.endswith(".deb")]
    expected = package_name(version)
    if made != [expected]:
        raise AssertionError(f"cpack made {made}, expected [{expected!r}]")
    return tree, os.path.join(tree, expected)


def published(work):
    deb = os.path.join(work, "hostel.deb")
    if not os.path.isfile(deb):
        raise cannot_run(f"{deb} is missing: the fixture package.build made none")
    return deb


# ------------------------------------------------------------------ checks --

# A session through every item and every refusal, so that each text the
# page quotes is in what the dialogue prints for it.
EVERY_TEXT = (b"1 1 1 Hal\x1b[Dx y 1 1 1 Fran\xc3\xa7oises y "
              b"1 4 y 1 1 10 y 3 1 1 y 1 1 x y 1 2 9 Ann y 1 1 1 Bartholomew y "
              b"2 1 2 Ann Bob y 4 y 5 4 y 5 1 10 y 5 1 2 Eve y 5 1 2 Ann y "
              b"6 4 y 6 1 2 Eve y 6 1 2 Bob Rob y 9 n\n")


def check_texts_quoted(page):
    """Every text the page quotes is one the program prints, and its first
    example prints what the page shows, line by line, up to the blanks at
    the ends of the prompts, which a reader cannot see."""
    with open(page, encoding="utf-8") as f:
        roff = f.read()
    printed = dialogue.expected_output(EVERY_TEXT).decode()
    quoted = re.findall(r'\\\(lq "([^"]*)" \\\(rq', roff)
    if not quoted:
        raise AssertionError(f"{page}: no quoted texts found")
    strays = [q for q in quoted if q not in printed]
    if strays:
        raise AssertionError(f"{page}: quoted texts the program never prints: {strays}")
    example = roff.split(".EX\n", 1)[1].split(".EE\n", 1)[0]
    command, shown = example.split("\n", 1)
    typed = re.fullmatch(r"\$ printf \\\(aq(.*)\\\(aq \| hostel", command)
    if not typed:
        raise AssertionError(f"{page}: the first example is no printf into hostel: {command!r}")
    given = typed[1].replace("\\en", "\n").encode()
    expected = dialogue.expected_output(given).decode()
    if [line.rstrip() for line in shown.splitlines()] != \
            [line.rstrip() for line in expected.splitlines()]:
        raise AssertionError(f"{page}: the first example shows\n{shown}\nbut the program "
                             f"prints\n{expected}")
    print(f"{page}: {len(quoted)} quoted texts and the first example match the dialogue")


def check_manpage(page):
    check_texts_quoted(page)
    need("mandoc")
    done = subprocess.run(["mandoc", "-Tlint", "-W", "warning", page], capture_output=True)
    report = (done.stdout + done.stderr).decode(errors="replace")
    if done.returncode != 0 or report:
        raise AssertionError(f"mandoc -Tlint -W warning {page}:\n{report}")
    print(f"{page}: mandoc -Tlint -W warning finds nothing")


def build(source, work, version):
    tree, deb = make_package(source, work, version)
    # A rename is atomic: a check of another test run that is reading the
    # package meanwhile keeps the file it opened.
    os.replace(os.path.join(tree, "compile_commands.json"),
               os.path.join(work, "compile_commands.json"))
    os.replace(deb, os.path.join(work, "hostel.deb"))
    shutil.rmtree(tree)
    print(f"built {os.path.basename(deb)}, {os.path.getsize(published(work))} bytes")


# The data, as (path, kind, mode): every directory 0755, whatever the umask.
DIRECTORY, FILE = "directory", "file"
EXPECTED_FILES = [
    ("./usr/", DIRECTORY, 0o755),
    ("./usr/bin/", DIRECTORY, 0o755),
    ("./usr/bin/hostel", FILE, 0o755),
    ("./usr/share/", DIRECTORY, 0o755),
    ("./usr/share/doc/", DIRECTORY, 0o755),
    ("./usr/share/doc/hostel/", DIRECTORY, 0o755),
    ("./usr/share/doc/hostel/changelog.Debian.gz", FILE, 0o644),
    ("./usr/share/doc/hostel/copyright", FILE, 0o644),
    ("./usr/share/lintian/", DIRECTORY, 0o755),
    ("./usr/share/lintian/overrides/", DIRECTORY, 0o755),
    ("./usr/share/lintian/overrides/hostel", FILE, 0o644),
    ("./usr/share/man/", DIRECTORY, 0o755),
    ("./usr/share/man/man1/", DIRECTORY, 0o755),
    ("./usr/share/man/man1/hostel.1.gz", FILE, 0o644),
]


def listing(deb):
    """The data's entries, each (path, kind, mode, owner), and the files'
    contents by path."""
    data = run("dpkg-deb", "--fsys-tarfile", deb)
    entries, contents = [], {}
    with tarfile.open(fileobj=io.BytesIO(data), mode="r:") as tar:
        for member in tar:
            path = member.name + ("/" if member.isdir() else "")
            kind = DIRECTORY if member.isdir() else FILE if member.isfile() else "other"
            owner = (member.uid, member.gid, member.uname, member.gname)
            entries.append((path, kind, member.mode, owner))
            if member.isfile():
                contents[path] = tar.extractfile(member).read()
    return entries, contents


def check_contents(source, work, version):
    need("dpkg-deb", "readelf", "mandoc")
    deb = published(work)
    failures = []
    entries, contents = listing(deb)

    got = sorted((path, kind, mode) for path, kind, mode, _ in entries)
    if got != sorted(EXPECTED_FILES):
        failures.append("the data differ from what is expected:\n"
                        + "\n".join(f"  got {path} {kind} {mode:o}" for path, kind, mode in got))
    not_root = [path for path, _, _, owner in entries if owner != (0, 0, "root", "root")]
    if not_root:
        failures.append(f"not owned by root: {not_root}")

    fields = dict(line.split(": ", 1) for line in
                  run("dpkg-deb", "-f", deb, "Package", "Version", "Depends")
                  .decode().splitlines())
    if (fields.get("Package"), fields.get("Version")) != ("hostel", f"{version}-1"):
        failures.append(f"package and version: {fields}")
    depends = {re.match(r"\s*([a-z0-9.+-]+)", d).group(1)
               for d in fields.get("Depends", "").split(",") if d.strip()}
    if not {"libc6", "libstdc++6"} <= depends:
        failures.append(f"Depends does not name libc6 and libstdc++6: {fields.get('Depends')}")

    failures += check_program(contents["./usr/bin/hostel"])
    failures += check_texts(source, version, contents)
    for failure in failures:
        print(failure)
    if failures:
        raise AssertionError(f"{len(failures)} problem(s) in {deb}")
    print(f"{deb}: {len(entries)} entries, Depends: {fields['Depends']}")


def check_program(program):
    """Stripped, without the sections nothing reads (see package.hardening
    for how it is hardened)."""
    with tempfile.NamedTemporaryFile(suffix=".elf") as elf:
        elf.write(program)
        elf.flush()
        sections = run("readelf", "-W", "-S", elf.name).decode()
    names = set(re.findall(r"\]\s+(\S+)", sections))
    failures = []
    for unwanted in (".symtab", ".debug_info", ".comment"):
        if unwanted in names:
            failures.append(f"the program still has a {unwanted} section")
    return failures


def check_texts(source, version, contents):
    """The version from project() in the page and the changelog; the
    licence of LICENSE in the copyright file; the page lints clean."""
    failures = []
    page = gzip.decompress(contents["./usr/share/man/man1/hostel.1.gz"]).decode()
    title = next((line for line in page.splitlines() if line.startswith(".TH ")), "")
    if f'"hostel {version}"' not in title:
        failures.append(f"the page's title line does not name hostel {version}")
    with tempfile.NamedTemporaryFile(suffix=".1") as f:
        f.write(page.encode())
        f.flush()
        lint = subprocess.run(["mandoc", "-Tlint", "-W", "warning", f.name],
                              capture_output=True)
    if lint.returncode != 0 or lint.stdout or lint.stderr:
        failures.append(f"the packaged page does not lint clean: {lint.stdout + lint.stderr!r}")

    changelog = gzip.decompress(contents["./usr/share/doc/hostel/changelog.Debian.gz"]).decode()
    if not changelog.startswith(f"hostel ({version}-1) "):
        failures.append(f"changelog: {changelog.splitlines()[0]!r}")

    copyright_file = contents["./usr/share/doc/hostel/copyright"].decode()
    if not copyright_file.startswith(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"):
        failures.append("the copyright file is not in the machine-readable form")
    # The licence paragraph, unfolded, is the text of LICENSE from its terms
    # on. Its lines go on with a blank, and an empty one is a lone dot: a
    # blank line would end the paragraph.
    body = copyright_file.split("\n\nLicense: Expat\n", 1)[-1].splitlines()
    if not all(line == " ." or (line.startswith(" ") and line.strip()) for line in body):
        failures.append("the copyright file's licence has a line that does not go on")
    unfolded = "\n".join("" if line == " ." else line[1:] for line in body)
    with open(os.path.join(source, "LICENSE")) as f:
        licence = f.read()
    terms = licence[licence.index("Permission is hereby granted"):].strip()
    if "Copyright: 2026 The hostel developers\n" not in copyright_file or unfolded != terms:
        failures.append("the copyright file does not hold the holder and the terms of LICENSE")
    return failures


# hardening-check (devscripts) confirms these from the program itself:
CONFIRMED = ("Position Independent Executable", "Stack protected",
             "Read-only relocations", "Immediate binding")
# The other three it cannot confirm on this program, however it was built:
#   "Fortify Source functions: no, only unprotected functions found!": the
#     program calls memcpy, strlen and read only where the compiler knows no
#     buffer size, so fortify leaves them as they are (nothing to check);
#   "Stack clash protection: unknown, no -fstack-clash-protection
#     instructions found": no function has a frame of a page or more, so
#     there is nothing to probe;
#   "Control flow integrity: no, not found!": it looks for the IBT and SHSTK
#     property in .note.gnu.property, which the linker keeps only if every
#     object has it, and bookworm's C start files (Scrt1.o, crti.o, crtn.o)
#     do not.
# For those the flags themselves are checked, on every compile command of
# the program's own sources in the package's build tree (with the format
# flags, which no tool can see in a binary). What Debian hardens a package
# with, DEB_BUILD_MAINT_OPTIONS=hardening=+all, and on amd64 the two that
# later dpkg gives there too:
HARDENING_FLAGS = ["-fstack-protector-strong", "-D_FORTIFY_SOURCE=2",
                   "-Wformat", "-Werror=format-security"]
AMD64_HARDENING_FLAGS = ["-fstack-clash-protection", "-fcf-protection"]


def check_hardening_report(deb):
    """What hardening-check confirms of the packaged program."""
    need("hardening-check", "dpkg-deb")
    with tempfile.TemporaryDirectory() as root:
        run("dpkg-deb", "-x", deb, root)
        # Its status is 1 for the lines it cannot confirm; the lines say.
        done = subprocess.run(["hardening-check", os.path.join(root, "usr", "bin", "hostel")],
                              capture_output=True)
    report = done.stdout.decode(errors="replace")
    print(report, end="")
    said = dict(line.strip().split(": ", 1) for line in report.splitlines()[1:]
                if ": " in line)
    return [f"hardening-check: {name}: {said.get(name, 'not reported')}"
            for name in CONFIRMED if not said.get(name, "").startswith("yes")]


def check_compile_flags(source, commands_path):
    """The hardening flags on every compile command of src/, with
    optimisation (fortify does nothing without it), and -Wformat=2 not
    lowered by the -Wformat after it."""
    with open(commands_path) as f:
        commands = json.load(f)
    wanted = HARDENING_FLAGS[:]
    if run("dpkg", "--print-architecture").decode().strip() == "amd64":
        wanted += AMD64_HARDENING_FLAGS
    own = os.path.join(os.path.realpath(source), "src") + os.sep
    failures, checked = [], 0
    for entry in commands:
        if not os.path.realpath(entry["file"]).startswith(own):
            continue
        checked += 1
        name = os.path.relpath(entry["file"], source)
        flags = shlex.split(entry["command"]) if "command" in entry else entry["arguments"]
        missing = [flag for flag in wanted if flag not in flags]
        if missing:
            failures.append(f"{name} is compiled without {' '.join(missing)}")
        levels = [f for f in flags if re.fullmatch(r"-O.*", f)]
        if not levels or levels[-1] == "-O0":
            failures.append(f"{name} is compiled without optimisation: {levels}")
        formats = [f for f in flags if re.fullmatch(r"-Wformat(=\d+)?", f)]
        if formats and formats[-1] != "-Wformat=2":
            failures.append(f"{name}: the last format level is {formats[-1]}, not -Wformat=2")
    if not checked:
        failures.append(f"{commands_path} has no compile command of {own}")
    return failures, checked


def hardening(source, work):
    """The packaged program is hardened as Debian builds packages."""
    deb = published(work)
    failures = check_hardening_report(deb)
    commands = os.path.join(work, "compile_commands.json")
    if not os.path.isfile(commands):
        raise cannot_run(f"{commands} is missing: the fixture package.build made none")
    flag_failures, checked = check_compile_flags(source, commands)
    failures += flag_failures
    for failure in failures:
        print(failure)
    if failures:
        raise AssertionError(f"{len(failures)} problem(s) with the hardening of {deb}")
    print(f"hardening-check confirms: {', '.join(CONFIRMED)}; "
          f"{checked} compile commands carry the hardening flags")


def session(work, sessions):
    """Every recorded session, byte for byte, on the packaged program."""
    need("dpkg-deb")
    deb = published(work)
    failures = 0
    with tempfile.TemporaryDirectory() as root:
        run("dpkg-deb", "-x", deb, root)
        program = os.path.join(root, "usr", "bin", "hostel")
        for name in sessions:
            given, expected, expected_status = run_session.load(name)
            done = subprocess.run([program], input=given, capture_output=True, timeout=30)
            got = (done.returncode, done.stdout, done.stderr)
            if got != (expected_status, expected, b""):
                output = "the same" if done.stdout == expected else "different"
                print(f"{os.path.basename(name)}: status {done.returncode}, "
                      f"expected {expected_status}; output {output}; "
                      f"standard error {done.stderr[:200]!r}")
                failures += 1
    if failures:
        raise AssertionError(f"{failures} of {len(sessions)} sessions differ")
    print(f"{len(sessions)} sessions played byte for byte by the packaged program")


def lintian(work):
    need("lintian")
    deb = published(work)
    started = time.monotonic()
    done = subprocess.run(["lintian", "--fail-on", "error,warning", "--info", deb],
                          capture_output=True)
    took = time.monotonic() - started
    # As root, lintian says on standard error that it should not be; that
    # says nothing of the package.
    print(done.stdout.decode(errors="replace"), end="")
    print(done.stderr.decode(errors="replace").replace(
        "running with root privileges is not recommended!\n", ""), end="")
    print(f"lintian: status {done.returncode}, {took:.1f} s")
    if done.returncode != 0:
        raise AssertionError("lintian finds errors or warnings")


def reproducible(source, work, version):
    """A second build from scratch, in another tree, must give the same bytes."""
    first = published(work)
    tree, second = make_package(source, work, version)
    with open(first, "rb") as f:
        a = f.read()
    with open(second, "rb") as f:
        b = f.read()
    if a != b:
        # The tree stays, for a look at what differs.
        at = run_session.first_difference(a, b)
        raise AssertionError(
            f"two builds with SOURCE_DATE_EPOCH={EPOCH} differ, first at byte {at} "
            f"of {len(a)} and {len(b)}; compare them with: "
            f"diff <(dpkg-deb -c {first}) <(dpkg-deb -c {second})")
    shutil.rmtree(tree)
    print(f"two builds, {len(a)} bytes each, are the same")


def main(argv):
    if "--sanitized" in argv:
        print("sanitizer build: the package is checked by the everyday build; skipped")
        return SKIPPED
    what, args = argv[1], argv[2:]
    checks = {
        "manpage": check_manpage,
        "build": build,
        "contents": check_contents,
        "session": lambda work, *sessions: session(work, sessions),
        "lintian": lintian,
        "hardening": hardening,
        "reproducible": reproducible,
    }
    try:
        checks[what](*args)
    except Skip as skip:
        print(f"skipped: {skip}")
        return SKIPPED
    except AssertionError as failure:
        print(failure)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
