#!/usr/bin/env python3
"""Checks the manual page and the Debian package.

usage: package.py manpage PAGE VERSION
       package.py build SOURCE WORK VERSION ARCHITECTURE [CMAKE_ARGUMENT...]
       package.py contents SOURCE WORK
       package.py lintian WORK
       package.py session WORK SESSION [EMULATOR...]
       package.py hardening WORK [EXTRA_FLAG...]
       package.py reproducible SOURCE WORK VERSION ARCHITECTURE [CMAKE_ARGUMENT...]

`build` is the fixture: it makes the package as `cmake --workflow --preset
deb` does, with the release configure preset of SOURCE, then `cmake --build`
and `cpack`, in a fresh tree of its own. The CMAKE_ARGUMENTs go to the
configure step: `--toolchain FILE -DCROSS_TRIPLET=...` cross-builds, as the
arm64 and armhf workflows do. The package must be for ARCHITECTURE (amd64,
arm64, armhf). It leaves the package as WORK/hostel.deb
for the other checks, with the tree's compile commands as
WORK/compile_commands.json and the program's object files in WORK/objects.tar.
`session` runs the packaged program under EMULATOR, if given.
Every build here is made under umask 077, where directories that follow the
umask would come out 0700, and with SOURCE_DATE_EPOCH set, so that
`reproducible` can build again and expect the same bytes. (The same umask
too: CPack gives the three members of the .deb archive the modes that the
umask left them.)

lintian checks the package as Debian's archive would: modes and owners,
the stripped program and its sections, Depends, PIE and relro, that the
copyright file and the changelog are there, the manual page. The other
checks add what it cannot see: which files the package holds, what the
changelog and the copyright file say, the installed program at work, the
rest of the hardening, and that a second build gives the same bytes.

A missing tool skips a check (status 77), except in CI (CI=true), where it
fails.
"""
import gzip
import json
import os
import re
import shlex
import shutil
import sys
import tarfile
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ beside the drivers
import dialogue  # beside this file
import harness

SKIPPED = 77
EPOCH = str(harness.EPOCH)
UMASK = 0o077


class Skip(Exception):
    pass


def need(*tools):
    """Skips the check when a tool is missing, or fails it in CI, which must
    run every check."""
    missing = [t for t in tools if shutil.which(t) is None]
    if missing:
        message = "not installed: " + ", ".join(missing)
        if os.environ.get("CI") == "true":
            raise AssertionError(message + " (CI must run this check)")
        raise Skip(message)


def run(*command, **how):
    """Runs a command, with no time limit but ctest's (a build may take
    long); fails with its output unless it succeeds."""
    done = harness.run(command, timeout=None, **how)
    if done.flooded:
        raise AssertionError(f"{' '.join(command)}: wrote more than {done.flooded:,} bytes")
    if done.returncode != 0:
        raise AssertionError(f"{' '.join(command)}: status {done.returncode}\n"
                             + done.stdout.decode(errors="replace")
                             + done.stderr.decode(errors="replace"))
    return done.stdout.decode(errors="replace")


def architecture(deb):
    """The Debian architecture that a package is for."""
    return run("dpkg-deb", "-f", deb, "Architecture").strip()


# ------------------------------------------------------------ manual page --

# A session through every item and every refusal, so that each text the
# page quotes is in what the dialogue prints for it.
EVERY_TEXT = (b"1 1 1 Hal\x1b[Dx y 1 1 1 Fran\xc3\xa7oises y "
              b"1 4 y 1 1 10 y 3 1 1 y 1 1 x y 1 2 9 Ann y 1 1 1 Bartholomew y "
              b"2 1 2 Ann Bob y 4 y 5 4 y 5 1 10 y 5 1 2 Eve y 5 1 2 Ann y "
              b"6 4 y 6 1 2 Eve y 6 1 2 Bob Rob y 9 n\n")


def manpage(page, version):
    """Every text the page quotes is one the program prints; its first
    example prints what the page shows, line by line, up to the blanks at
    the ends of the prompts, which a reader cannot see; its title names the
    version; and mandoc's strictest lint finds nothing."""
    need("mandoc")
    with open(page, encoding="utf-8") as f:
        roff = f.read()
    failures = []
    printed = dialogue.expected_output(EVERY_TEXT).decode()
    quoted = re.findall(r'\\\(lq "([^"]*)" \\\(rq', roff)
    strays = [q for q in quoted if q not in printed]
    if not quoted or strays:
        failures.append(f"quoted texts the program never prints: {strays}" if quoted else
                        "no quoted texts found")
    example = roff.split(".EX\n", 1)[1].split(".EE\n", 1)[0]
    command, shown = example.split("\n", 1)
    typed = re.fullmatch(r"\$ printf \\\(aq(.*)\\\(aq \| hostel", command)
    if not typed:
        failures.append(f"the first example is no printf into hostel: {command!r}")
    else:
        expected = dialogue.expected_output(typed[1].replace("\\en", "\n").encode()).decode()
        if [line.rstrip() for line in shown.splitlines()] != \
                [line.rstrip() for line in expected.splitlines()]:
            failures.append(f"the first example shows\n{shown}\nbut the program prints\n"
                            f"{expected}")
    title = next((line for line in roff.splitlines() if line.startswith(".TH ")), "")
    if f'"hostel {version}"' not in title:
        failures.append(f"the title line does not name hostel {version}: {title!r}")
    lint = harness.run(["mandoc", "-Tlint", "-W", "warning", page])
    if lint.returncode != 0 or lint.stdout or lint.stderr:
        failures.append("mandoc -Tlint -W warning:\n"
                        + (lint.stdout + lint.stderr).decode(errors="replace"))
    if failures:
        raise AssertionError("\n".join(f"{page}: {f}" for f in failures))
    print(f"{page}: {len(quoted)} quoted texts and the first example match the dialogue; "
          f"mandoc -Tlint finds nothing")


# ---------------------------------------------------------------- package --

def make_package(source, work, version, arch, *configure):
    """Builds the package in a new tree under WORK; returns the tree and
    the package's path in it."""
    need("cmake", "cpack", "dpkg", "dpkg-deb", "dpkg-shlibdeps", "file")
    os.makedirs(work, exist_ok=True)
    tree = tempfile.mkdtemp(prefix="tree.", dir=work)
    env = dict(os.environ, SOURCE_DATE_EPOCH=EPOCH)
    env.pop("DESTDIR", None)
    os.umask(UMASK)
    run("cmake", "--preset", "release", "-B", tree, *configure, cwd=source, env=env)
    run("cmake", "--build", tree, env=env)
    run("cpack", "-G", "DEB", cwd=tree, env=env)
    made = [f for f in os.listdir(tree) if f.endswith(".deb")]
    # The name holds the package's name, its version from project(), the
    # Debian revision and the architecture.
    expected = f"hostel_{version}-1_{arch}.deb"
    if made != [expected]:
        raise AssertionError(f"cpack made {made}, expected [{expected!r}]")
    return tree, os.path.join(tree, expected)


def published(work, name="hostel.deb"):
    path = os.path.join(work, name)
    if not os.path.exists(path):
        raise AssertionError(f"{path} is missing: the fixture package.build made none")
    return path


def build(source, work, version, arch="", *configure):
    tree, deb = make_package(source, work, version, arch, *configure)
    # The program's objects, packed in one file. Renames are atomic: a check
    # of another test run that is reading the files meanwhile keeps those it
    # opened.
    objects = os.path.join(tree, "objects.tar")
    with open(os.path.join(tree, "compile_commands.json")) as f, \
            tarfile.open(objects, "w") as tar:
        for entry in json.load(f):
            flags = shlex.split(entry["command"]) if "command" in entry else entry["arguments"]
            made = os.path.join(entry["directory"], flags[flags.index("-o") + 1])
            tar.add(made, arcname=os.path.basename(made))
    for name in ("objects.tar", "compile_commands.json"):
        os.replace(os.path.join(tree, name), os.path.join(work, name))
    os.replace(deb, os.path.join(work, "hostel.deb"))
    shutil.rmtree(tree)
    print(f"built {os.path.basename(deb)}, {os.path.getsize(published(work))} bytes")


# The package's files (directories aside: lintian checks those).
PACKAGED = {
    "./usr/bin/hostel",
    "./usr/share/doc/hostel/changelog.Debian.gz",
    "./usr/share/doc/hostel/copyright",
    "./usr/share/lintian/overrides/hostel",
    "./usr/share/man/man1/hostel.1.gz",
}


def deb822(text):
    """The paragraphs of a deb822 file such as the copyright file, each a
    dict of its fields. A line of blanks alone ends a paragraph, as it may
    for any parser; a field's continuation lines lose their first blank, and
    a lone dot among them is an empty line."""
    paragraphs = []
    for block in re.split(r"\n[ \t]*\n", text.strip("\n")):
        fields, name = {}, None
        for line in block.splitlines():
            if line[:1] in (" ", "\t"):
                if name is None:
                    raise AssertionError(f"a paragraph starts with a continuation: {line!r}")
                fields[name] += "\n" + ("" if line.strip() == "." else line[1:])
            else:
                name, value = line.split(":", 1)
                fields[name] = value.strip()
        paragraphs.append(fields)
    return paragraphs


def contents(source, work):
    """The package holds its files and nothing else: no library, header or
    test of the build slips in. It depends on the C library alone, libc6
    (of some version), as the program needs nothing else when it runs. Its
    changelog's last entry is its version, and its copyright file, in
    Debian's machine-readable form, says what LICENSE says. (lintian reads
    neither text that closely.)"""
    need("dpkg-deb")
    deb = published(work)
    listing = run("dpkg-deb", "-c", deb).splitlines()
    files = {line.split(None, 5)[5] for line in listing if not line.startswith("d")}
    failures = []
    if files != PACKAGED:
        failures.append(f"files missing: {sorted(PACKAGED - files)}; "
                        f"files not expected: {sorted(files - PACKAGED)}")
    depends = run("dpkg-deb", "-f", deb, "Depends").strip()
    if not re.fullmatch(r"libc6( \([<>=]+ [^()]+\))?", depends):
        failures.append(f"it depends on {depends!r}, not on libc6 alone")
    version = run("dpkg-deb", "-f", deb, "Version").strip()
    with tempfile.TemporaryDirectory() as root:
        run("dpkg-deb", "-x", deb, root)
        docs = os.path.join(root, "usr", "share", "doc", "hostel")
        with gzip.open(os.path.join(docs, "changelog.Debian.gz"), "rt") as f:
            changelog = f.readline()
        with open(os.path.join(docs, "copyright")) as f:
            copyright_file = deb822(f.read())
    if not changelog.startswith(f"hostel ({version}) "):
        failures.append(f"the changelog's last entry is not version {version}: {changelog!r}")
    with open(os.path.join(source, "LICENSE")) as f:
        licence = f.read()
    holder = re.search(r"^Copyright \(c\) (.+)$", licence, re.MULTILINE)
    expected = [
        {"Format": "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/",
         "Upstream-Name": "hostel"},
        {"Files": "*", "Copyright": holder[1], "License": "Expat"},
        {"License": "Expat\n" + licence[holder.end():].strip()},
    ]
    got = [{k: v for k, v in p.items() if k != "Upstream-Contact"} for p in copyright_file]
    if got != expected:
        failures.append(f"the copyright file does not say what LICENSE says: {got}")
    if failures:
        raise AssertionError("\n".join(failures))
    print(f"{len(files)} files, as expected; Depends: {depends}; the changelog's version is "
          f"{version}; the copyright file is LICENSE's")


def lintian(work):
    """lintian, its info and pedantic tags included, finds nothing but what
    the package's overrides explain."""
    need("lintian")
    done = harness.run(["lintian", "--display-info", "--pedantic",
                        "--fail-on", "error,warning,info,pedantic", published(work)])
    # As root, lintian says on standard error that it should not be; that
    # says nothing of the package.
    said = (done.stdout + done.stderr).decode(errors="replace").replace(
        "running with root privileges is not recommended!\n", "")
    print(said, end="")
    if done.returncode != 0:
        raise AssertionError(f"lintian: status {done.returncode}")
    print("lintian finds nothing")


def session(work, name, *emulator):
    """One recorded session on the program as the package installs it."""
    need("dpkg-deb")
    recorded = harness.load(name)
    with tempfile.TemporaryDirectory() as root:
        run("dpkg-deb", "-x", published(work), root)
        program = os.path.join(root, "usr", "bin", "hostel")
        failures = harness.check([*emulator, program], recorded)
    if failures:
        raise AssertionError("\n".join(failures))
    print(f"{recorded.name}: played byte for byte by the packaged program")


# --------------------------------------------------------------- hardening --

# hardening-check (devscripts) confirms four of its lines from the program
# itself: PIE, the stack protector, read-only relocations and immediate
# binding. The others it cannot confirm on this program, however it is
# built, so they are checked here in other ways:
#
# - "Stack clash protection: unknown": it knows the probe loop only in the
#   form of x86 code that GCC does not write here, and the program may have
#   no frame of a page or more, which is all that GCC probes. So
#   compile_flags() looks for -fstack-clash-protection in the compile
#   commands.
# - "Control flow integrity: no" and, from trixie's on, "Branch Protection:
#   no": it looks for x86's IBT and SHSTK property, and for AArch64's BTI
#   and PAC, in the program's .note.gnu.property, both on every
#   architecture. The linker keeps a property only if every object it links
#   has it, and bookworm's C start files Scrt1.o and crti.o do not, on any
#   architecture. branch_protection() looks at the program's own objects,
#   and compile_flags() at their compile commands.
# - "Fortify Source functions: no, only unprotected functions found": the
#   program calls read, poll and memcpy only where the compiler cannot know
#   the buffer's size, or can prove at compile time that the size fits, so
#   fortify leaves each call as it is. Nothing in the program shows that it
#   was compiled with fortify, so compile_flags() looks at the compile
#   commands.
#
# On a cross build hardening-check reads the program with the build
# machine's readelf, which reads any ELF file; only its stack clash line
# needs objdump to disassemble, and that gives "unknown" either way.

# The property that branch protection leaves in each object, by
# architecture. 32-bit ARM has no branch protection.
BRANCH_PROPERTY = {
    "amd64": "x86 feature: IBT, SHSTK",
    "arm64": "AArch64 feature: BTI, PAC",
}
# The lines of hardening-check that the checks here stand in for, by the
# option that lets each pass unconfirmed.
UNCONFIRMED = ("--nofortify", "--nocfprotection", "--nobranchprotection")


def branch_protection(objects, arch):
    """Each of the program's objects carries the property that branch
    protection gives: IBT and SHSTK on amd64 (-fcf-protection), BTI and PAC
    on arm64 (-mbranch-protection=standard)."""
    if arch not in BRANCH_PROPERTY:
        print(f"branch protection: none on {arch}")
        return []
    wanted = BRANCH_PROPERTY[arch]
    with tempfile.TemporaryDirectory() as folder, tarfile.open(objects) as tar:
        # The "data" filter where tarfile has it, as Debian 13's 3.13 warns
        # without one; Debian 12's 3.11.2 has no filters.
        how = {"filter": "data"} if hasattr(tarfile, "data_filter") else {}
        tar.extractall(folder, **how)
        names = sorted(os.listdir(folder))
        lacking = [name for name in names
                   if wanted not in run("readelf", "-n", os.path.join(folder, name))]
    print(f"branch protection: {len(names) - len(lacking)} of {len(names)} objects "
          f"carry the property {wanted!r}")
    return [f"{name} lacks the property {wanted!r}" for name in lacking] + \
        ([] if names else [f"{objects} holds no objects"])


def debian_hardening(arch):
    """The compile flags that dpkg-buildflags hardens with on this
    architecture: what it gives with every hardening feature, less what it
    gives with none."""
    def flags(features):
        env = dict(os.environ, DEB_BUILD_MAINT_OPTIONS=f"hardening={features}",
                   DEB_HOST_ARCH=arch)
        return [flag for kind in ("CPPFLAGS", "CXXFLAGS")
                for flag in shlex.split(run("dpkg-buildflags", "--get", kind, env=env))]
    plain = flags("-all")
    return [f for f in flags("+all") if f not in plain]


def option(flag):
    """What a -f or -m flag sets: -fX, -fno-X and -fX=none set the same
    thing, and the last of them counts."""
    return re.sub(r"^-fno-", "-f", flag).split("=", 1)[0]


def compile_flags(commands_path, arch, extras):
    """Every compile command has the flags that dpkg-buildflags hardens
    with, and the project's extras: fortify, which no binary
    shows, with optimisation, without which fortify does nothing; stack
    clash and branch protection, which hardening-check cannot confirm. None
    of these -f and -m flags is undone by a later one; and the -Wformat
    among them comes before the project's -Wformat=2, or it would lower
    GCC's format checks."""
    wanted = debian_hardening(arch)
    wanted += [f for f in extras if f not in wanted]
    with open(commands_path) as f:
        commands = json.load(f)
    failures = []
    for entry in commands:
        name = os.path.basename(entry["file"])
        flags = shlex.split(entry["command"]) if "command" in entry else entry["arguments"]
        missing = [flag for flag in wanted if flag not in flags]
        if missing:
            failures.append(f"{name} is compiled without {' '.join(missing)}")
        for flag in (f for f in wanted if f in flags and f[:2] in ("-f", "-m")):
            last = [f for f in flags if f[:2] == flag[:2] and option(f) == option(flag)][-1]
            if last != flag:
                failures.append(f"{name}: a later {last} undoes {flag}")
        failures += harness.optimisation_and_format_problems(name, flags)
    print(f"compile flags: {len(commands)} compile commands carry {' '.join(wanted)}")
    return failures + ([] if commands else [f"{commands_path} holds no compile command"])


def hardening(work, *extras):
    """The packaged program is hardened as Debian hardens its packages, with
    the project's EXTRAS."""
    need("hardening-check", "dpkg-deb", "dpkg-buildflags", "readelf")
    deb = published(work)
    arch = architecture(deb)
    # An older hardening-check knows fewer lines, and fails on an option it
    # does not know.
    manual = harness.run(["hardening-check", "--help"]).stdout.decode()
    unconfirmed = [o for o in UNCONFIRMED if o in manual]
    with tempfile.TemporaryDirectory() as root:
        run("dpkg-deb", "-x", deb, root)
        program = os.path.join(root, "usr", "bin", "hostel")
        # Its "unknown" for stack clash protection fails nothing.
        done = harness.run(["hardening-check", *unconfirmed, program])
        print(done.stdout.decode(errors="replace"), end="")
        failures = [] if done.returncode == 0 else ["hardening-check finds a line unconfirmed"]
    failures += branch_protection(published(work, "objects.tar"), arch)
    failures += compile_flags(published(work, "compile_commands.json"), arch, extras)
    if failures:
        raise AssertionError("\n".join(failures))


def reproducible(source, work, version, arch="", *configure):
    """A second build from scratch, in another tree, must give the same bytes."""
    first = published(work)
    tree, second = make_package(source, work, version, arch, *configure)
    with open(first, "rb") as f:
        a = f.read()
    with open(second, "rb") as f:
        b = f.read()
    if a != b:
        # The tree stays, for a look at what differs.
        raise AssertionError(
            f"two builds with SOURCE_DATE_EPOCH={EPOCH} differ, first at byte "
            f"{harness.first_difference(a, b)} of {len(a)} and {len(b)}; compare them with: "
            f"diff <(dpkg-deb -c {first}) <(dpkg-deb -c {second})")
    shutil.rmtree(tree)
    print(f"two builds, {len(a)} bytes each, are the same")


def main(what, *args):
    checks = {"manpage": manpage, "build": build, "contents": contents, "lintian": lintian,
              "session": session, "hardening": hardening, "reproducible": reproducible}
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
    sys.exit(main(*sys.argv[1:]))
