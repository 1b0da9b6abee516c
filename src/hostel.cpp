#include "hostel.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <utility>

#include "console.h"

namespace {

// Cots of rooms 1 to 9, the same on every floor.
constexpr int capacity[rooms_per_floor] = {1, 2, 3, 2, 3, 2, 3, 3, 1};

// A floor or room number outside its range, raised and caught inside the
// operation that read it.
struct floor_error {
    int number;
};
struct room_error {
    int number;
};

void test_floor(int floor)
{
    if (floor < 1 || floor > floors) {
        throw floor_error{floor};
    }
}

void test_room(int room)
{
    if (room < 1 || room > rooms_per_floor) {
        throw room_error{room};
    }
}

// Reads a guest name. A word that a slot cannot hold as the desk sees it is
// refused, and nothing is taken from it: one with control characters in it,
// which arrow keys and the like put into a word typed at a terminal, or one
// too long for a slot. A slot holds 9 bytes, and a letter that is not plain
// ASCII takes two or more of them.
std::optional<std::string> read_name()
{
    console::word w = console::read_word();
    const std::string_view text = w.text;
    const auto control = [](char c) { return console::is_control(c); };
    const auto ascii = [](char c) { return static_cast<unsigned char>(c) < 0x80; };
    if (std::any_of(text.begin(), text.end(), control)) {
        console::put(
            "\nname refused, it holds control characters (arrow keys cannot edit a name) : ");
    } else if (text.size() <= name_length) {
        return std::move(w.text);
    } else if (std::all_of(text.begin(), text.end(), ascii)) {
        console::put("\nname too long (at most 9 characters) : ");
    } else {
        console::put(
            "\nname too long (9 places at most; accented and non-Latin letters take two or "
            "more) : ");
    }
    console::show(w);
    return std::nullopt;
}

bool is_free(const char* slot)
{
    return slot[0] == '\0';
}

// An empty name would read as a free slot; words are never empty.
void put_name(char* slot, const std::string& name)
{
    assert(!name.empty() && name.size() <= name_length);
    std::memcpy(slot, name.c_str(), name.size() + 1);
}

// The prompt for the name of a room's first, second and third guest, whole,
// so that no number has to be formatted.
constexpr std::string_view name_prompts[cots_most] = {
    "\nEnter name 1 : ",
    "\nEnter name 2 : ",
    "\nEnter name 3 : ",
};

// ---------------------------------------------------------------- table --

const std::string dash_line(96, '-');
// The head of the table: the floor titles between two dash lines.
const std::string table_head = [] {
    std::string head = dash_line;
    head += "\n ";
    for (int f = 1; f <= floors; ++f) {
        head += "| Floor number : ";
        head += std::to_string(f);
        head += " \t\t";
    }
    head += "|\n";
    head += dash_line;
    head += "\n ";
    return head;
}();
// What closes every row of the table, and begins the next line.
const std::string row_end = " \n " + dash_line + "\n ";

// How one floor's column of a row is written: its lead-in, and what follows
// the cell, for a room with vacant cots and for a full one.
struct column {
    std::string_view vacant_lead;
    std::string_view vacant_tail;
    std::string_view full_lead;
    std::string_view full_tail;
};
constexpr column columns[floors] = {
    {"| room no : ", "", "| room no : ", ""},
    {"\t | room no : ", "", " \t | room no : ", ""},
    {"\t | room no : ", "| ", "\t | room no : ", " | "},
};

// The text of floor f + 1's cell for room r + 1, when that room has
// `vacant` vacant cots. A room shows its vacant cots until it is full.
std::string cell_text(int f, int r, int vacant)
{
    const column& c = columns[f];
    std::string text;
    if (vacant != 0) {
        text.append(c.vacant_lead)
            .append(std::to_string(r + 1))
            .append("->Vacant cots->")
            .append(std::to_string(vacant))
            .append(c.vacant_tail);
    } else {
        text.append(c.full_lead)
            .append(std::to_string(r + 1))
            .append("->Present ")
            .append(c.full_tail);
    }
    return text;
}

// Every row the table can need, with what closes the row, made once:
// text[r][a][b][c] is the row of room r + 1 when that room has a, b and c
// vacant cots on floors 1, 2 and 3. A table is then its head and nine
// copies: composing each row from its four pieces cost about 1,500
// instructions more a table, a fifth of all that an operation ran. 576 rows
// of about 200 bytes, some of them for counts no room can have.
struct row_texts {
    std::string text[rooms_per_floor][cots_most + 1][cots_most + 1][cots_most + 1];
};
const row_texts rows = [] {
    row_texts all;
    for (int r = 0; r < rooms_per_floor; ++r) {
        // This room's cell on each floor, for each count of vacant cots.
        std::string cells[floors][cots_most + 1];
        for (int f = 0; f < floors; ++f) {
            for (int n = 0; n <= cots_most; ++n) {
                cells[f][n] = cell_text(f, r, n);
            }
        }
        for (int a = 0; a <= cots_most; ++a) {
            for (int b = 0; b <= cots_most; ++b) {
                for (int c = 0; c <= cots_most; ++c) {
                    all.text[r][a][b][c] = cells[0][a] + cells[1][b] + cells[2][c] + row_end;
                }
            }
        }
    }
    return all;
}();

}  // namespace

// ------------------------------------------------------------- building --

hostel::~hostel()
{
    for (HSTL* room : TITLE) {
        while (room != nullptr) {
            HSTL* next = room->NXT;
            delete room;
            room = next;
        }
    }
}

void hostel::create()
{
    assert(TITLE[0] == nullptr);
    for (HSTL*& first : TITLE) {
        HSTL* last = nullptr;
        for (const int cots : capacity) {
            HSTL* room = new HSTL;
            room->NUMBER = cots;
            room->PREVIOUS = last;
            (last != nullptr ? last->NXT : first) = room;
            last = room;
        }
    }
    check_invariants();
}

void hostel::locate(int floor, int room)
{
    assert(floor >= 1 && floor <= floors && room >= 1 && room <= rooms_per_floor);
    WORDS = TITLE[floor - 1];
    for (int r = 1; r < room; ++r) {
        WORDS = WORDS->NXT;
    }
}

void hostel::check_invariants() const
{
#ifndef NDEBUG
    for (HSTL* const first : TITLE) {
        assert(first != nullptr && first->PREVIOUS == nullptr);
        const HSTL* room = first;
        for (const int cots : capacity) {
            assert(room != nullptr);
            assert(room->NXT == nullptr || room->NXT->PREVIOUS == room);
            assert(room->NUMBER + room->fill == cots);
            assert(room->fill >= 0 && room->fill <= cots_most && room->NUMBER >= 0);
            int occupied = 0;
            for (const auto& slot : room->CUS_NAMES) {
                assert(std::memchr(slot, '\0', sizeof slot) != nullptr);
                occupied += is_free(slot) ? 0 : 1;
            }
            assert(occupied == room->fill);
            room = room->NXT;
        }
        assert(room == nullptr);
    }
#endif
}

// ---------------------------------------------------------------- table --

void hostel::display()
{
    // The pieces go straight into standard output's block, which gathers
    // the table and writes it out with what comes before and after: a
    // string of its own would only copy every byte once more.
    console::put(table_head);

    // Walk the three floors in step, one row per room number.
    HSTL* row[floors] = {TITLE[0], TITLE[1], TITLE[2]};
    for (int r = 0; row[0] != nullptr; ++r) {
        int vacant[floors];
        for (int f = 0; f < floors; ++f) {
            WORDS = row[f];
            assert(WORDS->NUMBER >= 0 && WORDS->NUMBER <= cots_most);
            vacant[f] = WORDS->NUMBER;
            row[f] = WORDS->NXT;
        }
        console::put(rows.text[r][vacant[0]][vacant[1]][vacant[2]]);
    }
    WORDS = nullptr;
}

// -------------------------------------------------------------- guests --

void hostel::booking(int people)
{
    assert(people >= 1 && people <= cots_most);
    try {
        console::put("\nEnter the floor number : ");
        const std::optional<int> fl = console::read_number();
        if (!fl) {
            return;
        }
        test_floor(*fl);
        try {
            console::put("\nEnter the room number : ");
            const std::optional<int> rom = console::read_number();
            if (!rom) {
                return;
            }
            test_room(*rom);
            locate(*fl, *rom);
            if (WORDS->NUMBER < people) {
                console::put("\nroom is not vacant... SORRY !!!");
                return;
            }
            console::put("\nroom is vacant you can apply for room");

            // All or nothing: the names are kept aside until the last one
            // has been read, so a refused name stores none of them.
            std::string names[cots_most];
            for (int count = 0; count < people; ++count) {
                assert(WORDS->fill + count < cots_most);
                console::put(name_prompts[WORDS->fill + count]);
                std::optional<std::string> name = read_name();
                if (!name) {
                    return;
                }
                names[count] = std::move(*name);
            }
            int taken = 0;
            for (auto& slot : WORDS->CUS_NAMES) {
                if (taken < people && is_free(slot)) {
                    put_name(slot, names[taken++]);
                }
            }
            assert(taken == people);
            WORDS->fill += people;
            WORDS->NUMBER -= people;
            check_invariants();
        } catch (const room_error& e) {
            std::cout << "\ninvalid room number : " << e.number;
        }
    } catch (const floor_error& e) {
        std::cout << " \ninvalid floor number : " << e.number;
    }
}

std::optional<std::string> hostel::ask_guest(int check, std::string_view name_prompt)
{
    test_floor(check);
    console::put(" Enter the room no : ");
    const std::optional<int> rms = console::read_number();
    if (!rms) {
        return std::nullopt;
    }
    test_room(*rms);
    console::put(name_prompt);
    std::optional<std::string> name = read_name();
    if (name) {
        locate(check, *rms);
    }
    return name;
}

int hostel::find_guest(const std::string& name) const
{
    for (int x = 0; x < cots_most; ++x) {
        const char* slot = WORDS->CUS_NAMES[x];
        if (!is_free(slot) && name == slot) {
            return x;
        }
    }
    return -1;
}

void hostel::cancle(int check)
{
    try {
        try {
            const std::optional<std::string> checking_namess =
                ask_guest(check, " Enter the name to be delete :");
            if (!checking_namess) {
                return;
            }
            const int x = find_guest(*checking_namess);
            if (x < 0) {
                console::put("\nrecord not present ");
                return;
            }
            console::put("\nrecord deleted : ");
            console::show(WORDS->CUS_NAMES[x]);
            WORDS->CUS_NAMES[x][0] = '\0';
            WORDS->fill -= 1;
            WORDS->NUMBER += 1;
            check_invariants();
        } catch (const room_error& e) {
            std::cout << "\ninvalid room number : " << e.number;
        }
    } catch (const floor_error& e) {
        std::cout << " \n floor dosn't exist : " << e.number;
    }
}

void hostel::upgrade(int check)
{
    try {
        try {
            const std::optional<std::string> checking_namess =
                ask_guest(check, "Enter the name to be updated :");
            if (!checking_namess) {
                return;
            }
            const int x = find_guest(*checking_namess);
            if (x < 0) {
                console::put("record not found ");
                return;
            }
            console::put("\nenter updated name : ");
            const std::optional<std::string> updated = read_name();
            if (!updated) {
                return;
            }
            put_name(WORDS->CUS_NAMES[x], *updated);
            check_invariants();
            console::put("\nrecord updated\nprevious name : ");
            console::show(*checking_namess);
            console::put("\nupdated name : ");
            console::show(WORDS->CUS_NAMES[x]);
        } catch (const room_error& e) {
            std::cout << "\ninvalid room number : " << e.number;
        }
    } catch (const floor_error& e) {
        std::cout << "\n floor dosn't exist : " << e.number;
    }
}
