"""The desk's dialogue, replayed in Python to say what the program must print.

Every text of the dialogue is written here once; the test drivers and the
benchmark take what the program must print from here. replay(typed) takes
the bytes typed at the console and returns the exact bytes the program
answers with, and the reads it made on the way. It keeps its own register of
27 rooms and reads the input by the program's rules: a UTF-8 byte order
mark at the very start skipped, words between white space, at most
KEPT_LENGTH bytes of a word kept, ending where a character ends, the end
of input ending the run with one line end. A name has at most NAME_LENGTH
characters. It shows typed words back as the program does (see shown()).

Run as a script, it checks itself against every recorded session, or with
--write writes what it prints for each NAME.in as NAME.out, for `git diff`
to show what a change of the dialogue changes:

    python3 dialogue.py [--write] [SESSIONS_FOLDER]   (default: sessions/ beside it)
"""

import collections
import pathlib
import sys

FLOORS = 3
ROOMS_PER_FLOOR = 9
CAPACITY = (1, 2, 3, 2, 3, 2, 3, 3, 1)  # cots of rooms 1 to 9, every floor
NAME_LENGTH = 9  # the longest name, in characters
LONGEST_CHARACTER = 4  # bytes of UTF-8's longest character
# The console keeps as much of a word as the longest name can take.
KEPT_LENGTH = NAME_LENGTH * LONGEST_CHARACTER
BLANKS = b" \t\n\v\f\r"
BYTE_ORDER_MARK = b"\xef\xbb\xbf"  # skipped at the very start of the input
INT_MIN, INT_MAX = -(2**31), 2**31 - 1

MENU = (b"\n1.Book a room for 1 person"
        b"\n2.Book a room for 2person"
        b"\n3.Book a room for 3 person"
        b"\n4.Display the current status of rooms"
        b"\n5.cancel a booking"
        b"\n6.modify"
        b"\n Enter your choice : ")
CONTINUE = b"\nDo you want to continue(Y / N) "
DASH_LINE = b"--" * 48
FLOOR_TITLE = b"| Floor number : "
VACANT = b"\nroom is vacant you can apply for room"
DELETED = b"\nrecord deleted : "
UPDATED = b"\nrecord updated\nprevious name : "
NAME_TOO_LONG = b"\nname too long (at most %d characters) : " % NAME_LENGTH
NAME_CONTROL = (b"\nname refused, it holds control characters"
                b" (arrow keys cannot edit a name) : ")


def character_size(text):
    """The bytes of the character `text` starts with: a code point in
    well-formed UTF-8, or else one byte, which counts as a character too."""
    lead = text[0]
    if not 0xC2 <= lead <= 0xF4:
        return 1
    size = 2 if lead < 0xE0 else 3 if lead < 0xF0 else 4
    low, high = {0xE0: (0xA0, 0xBF), 0xED: (0x80, 0x9F),
                 0xF0: (0x90, 0xBF), 0xF4: (0x80, 0x8F)}.get(lead, (0x80, 0xBF))
    if (len(text) < size or not low <= text[1] <= high
            or any(b & 0xC0 != 0x80 for b in text[2:size])):
        return 1
    return size


def characters(text):
    """`text` split into its characters."""
    out, at = [], 0
    while at < len(text):
        size = character_size(text[at:])
        out.append(text[at:at + size])
        at += size
    return out


def is_control(char):
    """The C0 controls (the zero byte too) and DEL as single bytes, and
    U+0080 to U+009F, the C1 controls, in UTF-8 (C2 80 to C2 9F); a word
    never holds the blanks."""
    if len(char) == 1:
        return char[0] < 0x20 or char[0] == 0x7F
    return len(char) == 2 and char[0] == 0xC2 and char[1] < 0xA0


def shown(text):
    """A typed word as the program shows it back: each control character
    as cat -v writes it (^@ for a zero byte, ^A for 0x01, ^[ for ESC, ^? for DEL, M-^[ for
    U+009B), and a lone byte 0x80 to 0x9F the same way (M-^[ for 9B); every
    other byte stays."""
    out = bytearray()
    for char in characters(text):
        if char == b"\x7f":
            out += b"^?"
        elif is_control(char):
            out += (b"^" if len(char) == 1 else b"M-^") + bytes([(char[-1] & 0x1F) + 0x40])
        elif len(char) == 1 and 0x80 <= char[0] < 0xA0:
            # A lone byte 0x80 to 0x9F, a letter of Windows-1252, is a C1
            # control to an 8-bit terminal.
            out += b"M-^" + bytes([(char[0] & 0x1F) + 0x40])
        else:
            out += char
    return bytes(out)


# One read of a run: how many bytes had been printed when it began, where in
# the input it ended (None: the input had ended there), and whether it took
# the answer to the continue question.
Read = collections.namedtuple("Read", "printed end answer")


class InputClosed(Exception):
    pass


class Console:
    """Words from the typed bytes, everything printed so far, and the reads."""

    def __init__(self, typed: bytes):
        self.typed = typed
        self.at = len(BYTE_ORDER_MARK) if typed.startswith(BYTE_ORDER_MARK) else 0
        self.out = []
        self.printed = 0
        self.reads = []

    def print(self, *pieces):
        for p in pieces:
            self.out.append(p if isinstance(p, bytes) else str(p).encode())
            self.printed += len(self.out[-1])

    def skip_blanks(self):
        while self.at < len(self.typed) and self.typed[self.at] in BLANKS:
            self.at += 1
        if self.at == len(self.typed):
            self.reads.append(Read(self.printed, None, False))
            raise InputClosed

    def word(self):
        """The next word, cut to the whole characters in its first
        KEPT_LENGTH bytes, and whether it was cut."""
        self.skip_blanks()
        start = self.at
        while self.at < len(self.typed) and self.typed[self.at] not in BLANKS:
            self.at += 1
        text = self.typed[start:self.at]
        self.reads.append(Read(self.printed, self.at, False))
        if len(text) <= KEPT_LENGTH:
            return text, False
        kept = b""
        for char in characters(text[:KEPT_LENGTH + LONGEST_CHARACTER - 1]):
            if len(kept) + len(char) > KEPT_LENGTH:
                break
            kept += char
        return kept, True

    def answer(self):
        self.skip_blanks()
        self.at += 1
        self.reads.append(Read(self.printed, self.at, True))
        return self.typed[self.at - 1:self.at]

    def number(self, at_menu=False):
        """A whole signed 32-bit decimal, or None; off the menu a word that
        is none is shown back."""
        text, cut = self.word()
        value = None
        digits = text[1:] if text[:1] in (b"+", b"-") else text
        if not cut and digits and all(48 <= d <= 57 for d in digits):
            n = int(digits) * (-1 if text[:1] == b"-" else 1)
            if INT_MIN <= n <= INT_MAX:
                value = n
        if value is None and not at_menu:
            self.print(b"\ninvalid number : ", shown(text))
        return value

    def name(self):
        """A guest name, or None when it is refused. Only the kept text is
        looked at: control characters first, then the length in characters.
        A name taken holds no control character, so it is shown as it is."""
        text, cut = self.word()
        if any(is_control(char) for char in characters(text)):
            refusal = NAME_CONTROL
        elif not cut and len(characters(text)) <= NAME_LENGTH:
            return text
        else:
            refusal = NAME_TOO_LONG
        self.print(refusal, shown(text))
        return None


class Room:
    def __init__(self, cots):
        self.vacant = cots
        self.fill = 0
        self.names = [b"", b"", b""]  # b"" is a free slot

    def find(self, name):
        for x, slot in enumerate(self.names):
            if slot and slot == name:
                return x
        return None


class Desk:
    def __init__(self, console):
        self.c = console
        self.floors = [[Room(cots) for cots in CAPACITY] for _ in range(FLOORS)]

    def table(self):
        c = self.c
        c.print(DASH_LINE, b"\n ")
        for f in range(1, FLOORS + 1):
            c.print(FLOOR_TITLE, f, b" \t\t")
        c.print(b"|\n", DASH_LINE, b"\n ")
        for r in range(ROOMS_PER_FLOOR):
            rooms = [floor[r] for floor in self.floors]
            n = r + 1
            for f, room in enumerate(rooms):
                if room.vacant != 0:
                    lead = b"| room no : " if f == 0 else b"\t | room no : "
                    c.print(lead, n, b"->Vacant cots->", room.vacant, b"| " if f == 2 else b"")
                else:
                    lead = (b"| room no : ", b" \t | room no : ", b"\t | room no : ")[f]
                    c.print(lead, n, b"->Present ", b" | " if f == 2 else b"")
            c.print(b" \n ", DASH_LINE, b"\n ")

    def booking(self, people):
        c = self.c
        c.print(b"\nEnter the floor number : ")
        fl = c.number()
        if fl is None:
            return
        if not 1 <= fl <= FLOORS:
            c.print(b" \ninvalid floor number : ", fl)
            return
        c.print(b"\nEnter the room number : ")
        rom = c.number()
        if rom is None:
            return
        if not 1 <= rom <= ROOMS_PER_FLOOR:
            c.print(b"\ninvalid room number : ", rom)
            return
        room = self.floors[fl - 1][rom - 1]
        if room.vacant < people:
            c.print(b"\nroom is not vacant... SORRY !!!")
            return
        c.print(VACANT)
        names = []
        for count in range(people):
            c.print(b"\nEnter name ", room.fill + count + 1, b" : ")
            name = c.name()
            if name is None:
                return
            names.append(name)
        for name in names:
            room.names[room.names.index(b"")] = name
        room.fill += people
        room.vacant -= people

    def guest(self, floor, floor_message, name_prompt):
        """Room number and name for a cancellation or name change."""
        c = self.c
        if not 1 <= floor <= FLOORS:
            c.print(floor_message, floor)
            return None
        c.print(b" Enter the room no : ")
        rms = c.number()
        if rms is None:
            return None
        if not 1 <= rms <= ROOMS_PER_FLOOR:
            c.print(b"\ninvalid room number : ", rms)
            return None
        c.print(name_prompt)
        name = c.name()
        if name is None:
            return None
        return self.floors[floor - 1][rms - 1], name

    def cancle(self, floor):
        found = self.guest(floor, b" \n floor dosn't exist : ",
                           b" Enter the name to be delete :")
        if found is None:
            return
        room, name = found
        x = room.find(name)
        if x is None:
            self.c.print(b"\nrecord not present ")
            return
        self.c.print(DELETED, room.names[x])
        room.names[x] = b""
        room.fill -= 1
        room.vacant += 1

    def upgrade(self, floor):
        found = self.guest(floor, b"\n floor dosn't exist : ",
                           b"Enter the name to be updated :")
        if found is None:
            return
        room, old = found
        x = room.find(old)
        if x is None:
            self.c.print(b"record not found ")
            return
        self.c.print(b"\nenter updated name : ")
        new = self.c.name()
        if new is None:
            return
        room.names[x] = new
        self.c.print(UPDATED, old, b"\nupdated name : ", new)

    def run(self):
        c = self.c
        while True:
            c.print(MENU)
            choice = c.number(at_menu=True)
            if choice in (1, 2, 3):
                self.booking(choice)
            elif choice == 4:
                self.table()
            elif choice in (5, 6):
                c.print(b"Enter floor number : ")
                floor = c.number()
                if floor is not None:
                    (self.cancle if choice == 5 else self.upgrade)(floor)
            else:
                c.print(b"\nInvalid choice ")
            c.print(CONTINUE)
            if c.answer() not in (b"Y", b"y"):
                return


def replay(typed: bytes):
    """What the program prints for `typed`, and the reads it makes."""
    console = Console(typed)
    try:
        Desk(console).run()
    except InputClosed:
        console.print(b"\n")
    return b"".join(console.out), console.reads


def expected_output(typed: bytes) -> bytes:
    return replay(typed)[0]


def write(folder):
    """Writes what the model prints for each NAME.in of `folder` as its
    NAME.out."""
    typed = sorted(folder.glob("*.in"))
    for path in typed:
        path.with_suffix(".out").write_bytes(expected_output(path.read_bytes()))
    print(f"wrote the expected output of {len(typed)} sessions in {folder}")
    return 0 if typed else 1


def main(*args):
    sys.dont_write_bytecode = True  # no __pycache__ beside the drivers
    import harness  # beside this file; it needs nothing of this module

    writing = args[:1] == ("--write",)
    args = args[1:] if writing else args
    if len(args) > 1:
        raise SystemExit(__doc__.split("\n\n")[-1])
    folder = pathlib.Path(args[0] if args else harness.SESSIONS)
    if writing:
        return write(folder)
    recorded = harness.recorded(folder)
    wrong = [harness.difference(s.name, expected_output(s.given), s.expected)
             for s in recorded if expected_output(s.given) != s.expected]
    print(f"the model gives {len(recorded) - len(wrong)} of {len(recorded)} recorded sessions")
    return harness.verdict(wrong if recorded else [f"no sessions in {folder}"])


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
