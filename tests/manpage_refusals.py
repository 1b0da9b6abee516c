#!/usr/bin/env python3
"""The refusals of names, as the manual page quotes them, are what the
program prints.

usage: manpage_refusals.py PAGE

The page quotes most texts as .RB \\(lq "TEXT" \\(rq, and package.py checks
those against a session of its own. That session refuses no name for its
control characters and no name for accented letters, so the page quotes
these two messages inline, as \\(lq\\fBTEXT\\fR\\(rq, and this driver checks
every text quoted that way against a session that gives both. A quote may
run over a line end, which the page fills as a blank.
"""
import re
import sys

sys.dont_write_bytecode = True  # no __pycache__ beside the sessions
import dialogue  # noqa: E402  (beside this file)

# An arrow key in a name, and a name of 9 letters and 10 bytes.
REFUSALS = "1 1 1 Hal\x1b[Dx y 1 1 1 Françoise n\n".encode()


def main(page):
    with open(page, encoding="utf-8") as f:
        roff = f.read()
    printed = dialogue.expected_output(REFUSALS).decode()
    quoted = [" ".join(q.split("\n"))
              for q in re.findall(r"\\\(lq\\fB(.*?)\\fR\\\(rq", roff, re.DOTALL)]
    if not quoted:
        print(f"{page}: no text quoted as \\(lq\\fB...\\fR\\(rq")
        return 1
    strays = [q for q in quoted if q not in printed]
    if strays:
        print(f"{page}: quoted texts the program never prints: {strays}")
        return 1
    print(f"{page}: the {len(quoted)} texts quoted inline are printed as quoted")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
