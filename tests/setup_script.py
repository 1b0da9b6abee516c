#!/usr/bin/env python3
"""tools/setup installs what is missing, and only that, the right way.

usage: setup_script.py TOOLS_SETUP

The parts and their packages are the script's own (tools/setup --list);
this checks that each part installs what the list says, and what a part
must have whatever the list says. It runs the script with a PATH of
stand-ins that install nothing: dpkg-query
says a package is installed unless $MISSING names it ("*": none is),
apt-get writes its arguments to a log, dpkg knows the foreign
architectures in $FOREIGN and logs one it is told to add, sudo marks what
it runs, and id -u says $USER_ID. The release is read from an os-release
file of the test's own (SETUP_OS_RELEASE). Nothing of the machine's own
package state is read.
"""
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ beside the drivers
import harness  # beside this file

# os-release files, as each release ships it (the lines that matter).
BOOKWORM = 'PRETTY_NAME="Debian GNU/Linux 12 (bookworm)"\nVERSION_ID="12"\nID=debian\n'
TRIXIE = 'PRETTY_NAME="Debian GNU/Linux 13 (trixie)"\nVERSION_ID="13"\nID=debian\n'
SID = 'PRETTY_NAME="Debian GNU/Linux forky/sid"\nID=debian\n'
UBUNTU = ('PRETTY_NAME="Ubuntu 24.04.2 LTS"\nVERSION_ID="24.04"\nID=ubuntu\n'
          'ID_LIKE=debian\n')

STANDINS = {
    "dpkg-query": r"""#!/bin/sh
for last; do :; done
case " $MISSING " in
  ' * ' | *" $last "*) echo "dpkg-query: no packages found matching $last" >&2; exit 1 ;;
esac
printf installed
""",
    # Reads its standard input, as a prompt would.
    "apt-get": r"""#!/bin/sh
echo "${AS:-user} $DEBIAN_FRONTEND $*" >>"$LOG"
/bin/cat >/dev/null
""",
    "dpkg": r"""#!/bin/sh
case $1 in
  --print-foreign-architectures) for a in $FOREIGN; do echo "$a"; done ;;
  --add-architecture) echo "${AS:-user} dpkg add-architecture $2" >>"$LOG" ;;
  *) exit 2 ;;
esac
""",
    "sudo": """#!/bin/sh
AS=root exec "$@"
""",
    "id": """#!/bin/sh
echo "$USER_ID"
""",
}


class Setup:
    def __init__(self, script, folder):
        self.script = script
        self.bin = pathlib.Path(folder, "bin")
        self.bin.mkdir()
        for name, text in STANDINS.items():
            path = self.bin / name
            path.write_text(text)
            path.chmod(0o755)
        for tool in ("env", "bash"):
            os.symlink(shutil.which(tool), self.bin / tool)
        self.log = pathlib.Path(folder, "apt-get.log")
        self.os_release = pathlib.Path(folder, "os-release")

    def listing(self):
        """tools/setup --list, with nothing but the stand-ins: {name:
        (purpose, packages)} for the base and each part, in its order."""
        done = subprocess.run([self.script, "--list"], capture_output=True, text=True,
                              env={"PATH": str(self.bin)}, timeout=harness.HANG_SECONDS)
        if done.returncode != 0:
            raise SystemExit(f"tools/setup --list failed: {done.stderr}")
        lines = done.stdout.splitlines()
        listed = {}
        for head, packages in zip(lines[::2], lines[1::2]):
            name, _, purpose = head.partition(": ")
            assert packages.startswith("  "), f"no packages after '{head}'"
            listed[name] = (purpose, packages.split())
        return listed

    def run(self, *parts, missing="", user_id=0, tools=None, typed=b"", foreign="",
            release=TRIXIE):
        """tools/setup PARTS on RELEASE (an os-release file's text, or None
        for none), then cat; the apt-get calls, status and output."""
        if release is None:
            self.os_release.unlink(missing_ok=True)
        else:
            self.os_release.write_text(release)
        for name in STANDINS:
            if tools is not None and name not in tools and name not in ("id", "dpkg"):
                (self.bin / name).rename(self.bin / (name + ".off"))
        self.log.write_text("")
        env = {"PATH": str(self.bin), "MISSING": missing, "USER_ID": str(user_id),
               "LOG": str(self.log), "AS": "root" if user_id == 0 else "user",
               "FOREIGN": foreign, "SETUP_OS_RELEASE": str(self.os_release)}
        with tempfile.TemporaryFile() as given:
            given.write(typed)
            given.seek(0)
            done = subprocess.run(["/bin/bash", "-c", '"$0" "$@" && /bin/cat', self.script, *parts],
                                  stdin=given, capture_output=True, env=env,
                                  timeout=harness.HANG_SECONDS)
        for off in self.bin.glob("*.off"):
            off.rename(off.with_suffix(""))
        calls = [line.split() for line in self.log.read_text().splitlines()]
        return done, calls


def installed(calls):
    """The packages that the apt-get installs in `calls` name."""
    return [p for c in calls if c[2] == "install" for p in c[3:] if not p.startswith("-")]


def check(setup):
    failures = []

    def expect(what, fact, detail=""):
        if not fact:
            failures.append(f"{what}{': ' if detail else ''}{detail}")

    listed = setup.listing()
    base = listed.pop("base")[1]
    every = listed.pop("all")[1]
    parts = tuple(listed)
    expect("--list names the base, the parts and all, each with what it is for",
           base and parts and all(purpose for purpose, _ in listed.values()), listed)

    # What each part installs on a bare system of either release, the same
    # names on both: the base, then what the list says, each package once;
    # a cross architecture's own libraries once dpkg takes it as foreign.
    union = set()
    for part, (_, packages) in listed.items():
        done, calls = setup.run(part, missing="*")
        got = installed(calls)
        union |= set(got)
        expect(f"{part} on a bare system: status 0", done.returncode == 0, done.stderr)
        foreign = any(":" in p for p in packages)
        steps = (["add-architecture"] if foreign else []) + ["update", "install"]
        expect(f"{part} on a bare system: {', then '.join(steps)}",
               [c[2] for c in calls] == steps, calls)
        expect(f"{part} installs the base and what --list says",
               got == base + packages, (got, base + packages))
        expect(f"{part} names each package once", len(got) == len(set(got)), got)
        _, on_bookworm = setup.run(part, missing="*", release=BOOKWORM)
        expect(f"{part} installs the same on Debian 12 as on 13",
               installed(on_bookworm) == got, installed(on_bookworm))
    done, calls = setup.run("all", missing="*")
    expect("all installs every part's packages and no others", set(installed(calls)) == union,
           sorted(set(installed(calls)) ^ union))
    expect("all installs what --list says", installed(calls) == base + every,
           (installed(calls), base + every))
    done, calls = setup.run(missing="*")
    _, program = setup.run("program", missing="*")
    expect("no part is the program", installed(calls) == installed(program))
    # What each part must have, whatever the list says: what configuring
    # needs, and a part that builds for Linux packs the manual page (gzip);
    # a cross part brings its own toolchain, qemu and its architecture's
    # libraries; lint brings every linter that tools/lint.sh runs, and
    # MinGW-w64 for the Windows files' compile database.
    for part, some in (("program", {"cmake", "ninja-build", "g++", "python3", "gzip", "mandoc"}),
                       ("test", {"gzip", "lintian"}), ("libcxx", {"gzip", "clang"}),
                       ("bench", {"gzip", "libc++-dev"}),
                       ("lint", {"gzip", "clang-format", "clang-tidy", "shellcheck", "pyflakes3",
                                 "g++-mingw-w64-x86-64-posix", "googletest"}),
                       ("windows", {"g++-mingw-w64-x86-64-posix", "wine"}),
                       ("arm64", {"gzip", "qemu-user", "g++-aarch64-linux-gnu", "libc6:arm64"}),
                       ("armhf", {"gzip", "qemu-user", "g++-arm-linux-gnueabihf",
                                  "libstdc++6:armhf"}),
                       ("roots", {"mmdebstrap"})):
        _, calls = setup.run(part, missing="*")
        expect(f"{part} installs {sorted(some)}", some <= set(installed(calls)), installed(calls))

    # One package missing: only a part that needs it installs it, and then
    # it alone, as root, after an update, without questions; answers typed
    # ahead are left for the program.
    typed = b"4 n\n"
    for parts, missing, user_id, how, packages in (
            (("test",), "valgrind", 0, "root", ["valgrind"]),
            (("test",), "valgrind", 1000, "sudo", ["valgrind"]),
            (("libcxx", "windows"), "googletest wine", 0, "root", ["googletest", "wine"]),
            (("windows", "libcxx"), "googletest", 0, "root", ["googletest"]),
            (("arm64",), "libc6:arm64 qemu-user", 0, "root", ["libc6:arm64", "qemu-user"]),
            (("armhf",), "libgcc-s1:armhf", 1000, "sudo", ["libgcc-s1:armhf"]),
            (("test",), "valgrind", 0, "root on Debian 12", ["valgrind"]),
            ((), "valgrind", 0, "nothing", []),
            (("all",), "", 1000, "nothing", [])):
        name = f"{' '.join(parts) or '(no part)'} with {missing or 'nothing'} missing, uid {user_id}"
        done, calls = setup.run(*parts, missing=missing, user_id=user_id, typed=typed,
                                foreign="i386 arm64 armhf",
                                release=BOOKWORM if how.endswith("Debian 12") else TRIXIE)
        expect(f"{name}: status 0", done.returncode == 0, done.stderr)
        expect(f"{name}: the typed answers are left", done.stdout.endswith(typed), done.stdout)
        if how == "nothing":
            expect(f"{name}: no apt-get", calls == [], calls)
            expect(f"{name}: says so", b"nothing to install" in done.stdout, done.stdout)
            continue
        expect(f"{name}: update, then install", [c[2] for c in calls] == ["update", "install"],
               calls)
        expect(f"{name}: as root", all(c[0] == "root" for c in calls), calls)
        expect(f"{name}: without questions", all(c[1] == "noninteractive" for c in calls), calls)
        expect(f"{name}: installs {packages}", sorted(installed(calls)) == packages, calls)
        expect(f"{name}: answers yes", "-y" in calls[-1], calls)

    # On a release it does not know, nothing missing is still nothing to do.
    done, calls = setup.run("test", missing="", release=UBUNTU)
    expect("Ubuntu with nothing missing: status 0", done.returncode == 0, done.stderr)
    expect("Ubuntu with nothing missing: says so",
           b"nothing to install" in done.stdout and calls == [], done.stdout)

    # Refusals: each fails, says why, and installs nothing.
    for name, run, says in (
            ("an unknown part", lambda: setup.run("tests", missing="*"),
             [b"tests"] + [p.encode() for p in parts + ("all",)]),
            ("no apt-get", lambda: setup.run("test", missing="*", tools={"dpkg-query"}),
             [b"by hand", b"cmake", b"valgrind"]),
            ("no dpkg-query", lambda: setup.run("test", missing="*", tools={"apt-get"}),
             [b"by hand", b"cmake", b"valgrind"]),
            ("not root, no sudo",
             lambda: setup.run("test", missing="valgrind", user_id=1000,
                               tools={"dpkg-query", "apt-get"}),
             [b"root", b"sudo", b"valgrind"]),
            ("Debian's next release",
             lambda: setup.run("test", missing="valgrind", release=SID),
             [b"forky/sid", b"Debian 12", b"Debian 13", b"by hand", b"valgrind"]),
            ("Ubuntu", lambda: setup.run("lint", missing="clang-tidy", release=UBUNTU),
             [b"Ubuntu 24.04", b"Debian 12", b"Debian 13", b"by hand", b"clang-tidy"]),
            ("no os-release", lambda: setup.run("test", missing="valgrind", release=None),
             [b"Debian 12", b"Debian 13", b"by hand", b"valgrind"])):
        done, calls = run()
        expect(f"{name}: fails", done.returncode != 0)
        expect(f"{name}: no apt-get", calls == [], calls)
        expect(f"{name}: says {says}", all(s in done.stderr for s in says), done.stderr)
    return failures


def main(script):
    with tempfile.TemporaryDirectory() as folder:
        failures = check(Setup(os.path.abspath(script), folder))
    return harness.verdict([f"tools/setup: {f}" for f in failures],
                           "tools/setup: installs what each part lacks, as root, and fails clearly")


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
