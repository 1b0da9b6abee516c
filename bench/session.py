"""A long desk session for the benchmark, the same bytes for the same seed.

The session is a script of menu operations, one a line with its continue
answer at the end, as a day's bookings would be piped in. The four kinds,
bookings, cancellations, name changes and tables, are drawn equally often;
a booking drawn while the hostel is three-quarters full becomes a
cancellation, so that bookings (of 1.7 guests on average) and cancellations
(of one) keep the hostel between empty and full. The generator keeps its
own copy of who is in which room, with the cots of tests/dialogue.py, so
that nearly all operations take the real paths: bookings go into rooms
with enough vacant cots, cancellations and name changes name a guest who is
there. About one operation in twelve is refused on purpose: a full room, a
floor or room out of range, a word that is no number, a name too long, a
guest not there, an invalid menu choice. A session can also be asked for
with none refused.

Only random.Random.random() is used, whose sequence Python keeps the same
from version to version, so a seed gives the same session everywhere.
"""

import random

from dialogue import CAPACITY, FLOORS

COTS = FLOORS * sum(CAPACITY)
MOST_GUESTS = COTS * 3 // 4  # above this, a booking turns into a cancellation
REFUSED = 1 / 12

SYLLABLES = ("an", "bo", "ca", "da", "el", "fi", "ga", "ha", "io", "ju", "ka",
             "li", "mo", "na", "ol", "pe", "ra", "si", "to", "ul", "va", "yo")


class Generator:
    def __init__(self, seed, refused=REFUSED):
        self.rng = random.Random(seed)
        self.refused = refused  # the share of operations refused on purpose
        # rooms[f][r]: the three name slots of room r + 1 on floor f + 1,
        # "" for a free one, filled the way the desk fills them.
        self.rooms = [[["", "", ""] for _ in CAPACITY] for _ in range(FLOORS)]
        self.guests = 0

    # ------------------------------------------------------------ drawing --

    def below(self, n):
        return int(self.rng.random() * n)

    def one_of(self, items):
        return items[self.below(len(items))]

    def chance(self, p):
        return self.rng.random() < p

    def name(self, length=None):
        """A name of 1 to 9 letters, or of `length` letters."""
        if length is None:
            length = 1 + self.below(9)
        text = ""
        while len(text) < length:
            text += self.one_of(SYLLABLES)
        return text[:length].capitalize()

    def vacant(self, f, r):
        return self.rooms[f][r].count("") - (3 - CAPACITY[r])

    def present(self):
        """Every guest as (floor, room, slot)."""
        return [(f, r, x) for f in range(FLOORS) for r in range(len(CAPACITY))
                for x, slot in enumerate(self.rooms[f][r]) if slot]

    def lowest(self, f, r, name):
        return self.rooms[f][r].index(name)

    # --------------------------------------------------------- operations --

    def booking(self):
        people = self.one_of((1, 1, 1, 2, 2, 3))
        fitting = []
        while not fitting:
            fitting = [(f, r) for f in range(FLOORS) for r in range(len(CAPACITY))
                       if self.vacant(f, r) >= people]
            if not fitting:
                people -= 1
        if self.chance(self.refused):
            return self.refused_booking(people)
        f, r = self.one_of(fitting)
        names = [self.name() for _ in range(people)]
        slots = self.rooms[f][r]
        for name in names:
            slots[slots.index("")] = name
        self.guests += people
        return [people, f + 1, r + 1] + names

    def refused_booking(self, people):
        how = self.below(5)
        if how == 0:
            full = [(f, r) for f in range(FLOORS) for r in range(len(CAPACITY))
                    if self.vacant(f, r) < 3]
            f, r = self.one_of(full)
            return [3, f + 1, r + 1]  # fewer cots than guests
        if how == 1:
            return [people, self.one_of((0, 4, -1))]
        if how == 2:
            return [people, 1 + self.below(FLOORS), self.one_of((0, 10, 99))]
        if how == 3:
            return [people, self.one_of(("abc", "3.5", "2x"))]
        # A name too long: the booking stops there, and the names after it
        # are never asked for.
        f, r = self.one_of([(f, r) for f in range(FLOORS) for r in range(len(CAPACITY))
                            if self.vacant(f, r) >= people])
        names = [self.name() for _ in range(self.below(people))]
        return [people, f + 1, r + 1] + names + [self.name(10 + self.below(3))]

    def cancellation(self):
        if self.chance(self.refused):
            return self.refused_guest(5)
        f, r, x = self.one_of(self.present())
        name = self.rooms[f][r][x]
        self.rooms[f][r][self.lowest(f, r, name)] = ""
        self.guests -= 1
        return [5, f + 1, r + 1, name]

    def name_change(self):
        if self.chance(self.refused):
            return self.refused_guest(6)
        f, r, x = self.one_of(self.present())
        old = self.rooms[f][r][x]
        new = self.name()
        self.rooms[f][r][self.lowest(f, r, old)] = new
        return [6, f + 1, r + 1, old, new]

    def refused_guest(self, choice):
        how = self.below(4 if choice == 6 else 3)
        if how == 0:
            return [choice, self.one_of((0, 4))]
        if how == 1:
            return [choice, 1 + self.below(FLOORS), self.one_of((0, 10))]
        f, r, x = self.one_of(self.present())
        if how == 2:
            return [choice, f + 1, r + 1, "Nobody"]  # no syllables make this name
        return [choice, f + 1, r + 1, self.rooms[f][r][x], self.name(10)]  # new name too long

    def operation(self):
        kind = self.below(4)
        if self.chance(self.refused / 4):
            return [self.one_of((0, 7, "x"))]
        if kind == 0 and self.guests >= MOST_GUESTS:
            kind = 1
        if kind in (1, 2) and self.guests == 0:
            kind = 0
        if kind == 0:
            return self.booking()
        if kind == 1:
            return self.cancellation()
        if kind == 2:
            return self.name_change()
        return [4]


def generate(ops, seed, refused=REFUSED):
    """The typed bytes of a session of `ops` menu operations. With `refused`
    0 nothing is refused: every operation takes its real path."""
    g = Generator(seed, refused)
    lines = []
    for i in range(ops):
        answer = "n" if i == ops - 1 else g.one_of(("y", "y", "y", "Y"))
        lines.append(" ".join(str(t) for t in g.operation() + [answer]))
    return ("\n".join(lines) + "\n").encode()
