#include "hostel.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <string_view>
#include <utility>

#include "console.h"

namespace {

using console::outcome;

// Cots of rooms 1 to 9, the same on every floor.
constexpr int capacity[rooms_per_floor] = {1, 2, 3, 2, 3, 2, 3, 3, 1};

// Refuses `number` when it lies outside 1 to `last`: prints `refusal` and
// the number, and returns true.
bool refuse_out_of_range(int number, int last, std::string_view refusal)
{
    if (number >= 1 && number <= last) {
        return false;
    }
    console::put(refusal);
    console::put_number(number);
    return true;
}

// Reads a guest name. A word that a slot cannot hold as the desk sees it
// is refused, and nothing is taken from it: one with control characters in
// it, which arrow keys and the like put into a word typed at a terminal, or
// one longer than name_length.
console::answer<console::word> read_name()
{
    const console::answer<console::word> w = console::read_word();
    if (w.is != outcome::read) {
        return w;
    }
    if (console::has_control(w.value.text())) {
        console::put(
            "\nname refused, it holds control characters (arrow keys cannot edit a name) : ");
    } else if (!w.value.cut && console::characters(w.value.text()) <= name_length) {
        return w;
    } else {
        console::put("\nname too long (at most ");
        console::put_number(static_cast<int>(name_length));
        console::put(" characters) : ");
    }
    console::put_escaped(w.value.text());
    return {outcome::refused};
}

bool is_free(const char* slot)
{
    return slot[0] == '\0';
}

// An empty name would read as a free slot; words are never empty.
void put_name(char* slot, const console::word& name)
{
    assert(name.size != 0 && name.size < slot_size);
    std::copy_n(name.bytes, name.size, slot);
    slot[name.size] = '\0';
}

// The lowest slot of `room` holding `name`, or -1. A free slot holds empty
// text, which no name is.
int find_guest(const HSTL& room, std::string_view name)
{
    assert(!name.empty());
    for (int x = 0; x < cots_most; ++x) {
        if (name == room.CUS_NAMES[x]) {
            return x;
        }
    }
    return -1;
}

// The prompt for the name of a room's first, second and third guest.
constexpr std::string_view name_prompts[cots_most] = {
    "\nEnter name 1 : ",
    "\nEnter name 2 : ",
    "\nEnter name 3 : ",
};

// A dash line of the occupancy table, and the blank that begins the next.
constexpr std::string_view dash_line =
    "------------------------------------------------"
    "------------------------------------------------\n ";

}  // namespace

// ------------------------------------------------------------- building --

void hostel::create()
{
    assert(TITLE[0] == nullptr);
    for (int f = 0; f < floors; ++f) {
        for (int r = 0; r < rooms_per_floor; ++r) {
            HSTL* const last = r == 0 ? nullptr : &ROOMS[f][r - 1];
            ROOMS[f][r].NUMBER = capacity[r];
            ROOMS[f][r].PREVIOUS = last;
            (last != nullptr ? last->NXT : TITLE[f]) = &ROOMS[f][r];
        }
    }
    check_invariants();
}

HSTL* hostel::locate(int floor, int room)
{
    assert(floor >= 1 && floor <= floors && room >= 1 && room <= rooms_per_floor);
    WORDS = TITLE[floor - 1];
    for (int r = 1; r < room; ++r) {
        WORDS = WORDS->NXT;
    }
    return WORDS;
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
    // The table is some 150 pieces of a few bytes: each line of it is built
    // up here, a dash line and a row of cells (194 bytes at most), and put
    // in one piece. Its numbers are single digits.
    char line[256];
    std::size_t size = 0;
    const auto add = [&line, &size](std::string_view piece) {
        assert(piece.size() <= sizeof line - size);
        std::copy(piece.begin(), piece.end(), line + size);
        size += piece.size();
    };
    const auto add_digit = [&add](int digit) {
        assert(digit >= 0 && digit <= 9);
        add({&"0123456789"[digit], 1});
    };
    const auto put_line = [&line, &size] { console::put({line, std::exchange(size, 0)}); };

    add(dash_line);
    for (int f = 1; f <= floors; ++f) {
        add("| Floor number : ");
        add_digit(f);
        add(" \t\t");
    }
    add("|\n");
    put_line();

    // One row per room number, walking the three floors in step. A room
    // shows its vacant cots until it is full. A full room of floor 2 starts
    // a blank further out, and floor 3's cell ends the row: a bar, the
    // line's end, a blank further out after a full room.
    HSTL* row[floors] = {TITLE[0], TITLE[1], TITLE[2]};
    for (int r = 1; row[0] != nullptr; ++r) {
        add(dash_line);
        for (int f = 0; f < floors; ++f) {
            const int vacant = row[f]->NUMBER;
            if (f == 0) {
                add("| room no : ");
            } else {
                add(f == 1 && vacant == 0 ? " " : "");
                add("\t | room no : ");
            }
            add_digit(r);
            if (vacant != 0) {
                add("->Vacant cots->");
                add_digit(vacant);
            } else {
                add("->Present ");
            }
            if (f == floors - 1) {
                add(vacant != 0 ? "|  \n " : " |  \n ");
            }
            row[f] = row[f]->NXT;
        }
        put_line();
    }
    console::put(dash_line);
    WORDS = nullptr;
}

// -------------------------------------------------------------- guests --

void hostel::booking(int people)
{
    assert(people >= 1 && people <= cots_most);
    console::put("\nEnter the floor number : ");
    const console::answer<int> fl = console::read_number();
    if (fl.is != outcome::read ||
        refuse_out_of_range(fl.value, floors, " \ninvalid floor number : ")) {
        return;
    }
    console::put("\nEnter the room number : ");
    const console::answer<int> rom = console::read_number();
    if (rom.is != outcome::read ||
        refuse_out_of_range(rom.value, rooms_per_floor, "\ninvalid room number : ")) {
        return;
    }
    HSTL* const room = locate(fl.value, rom.value);
    if (room->NUMBER < people) {
        console::put("\nroom is not vacant... SORRY !!!");
        return;
    }
    console::put("\nroom is vacant you can apply for room");

    // All or nothing: the names are kept aside until the last one has been
    // read, so a refused name stores none of them.
    console::word names[cots_most];
    for (int count = 0; count < people; ++count) {
        assert(room->fill + count < cots_most);
        console::put(name_prompts[room->fill + count]);
        const console::answer<console::word> name = read_name();
        if (name.is != outcome::read) {
            return;
        }
        names[count] = name.value;
    }
    int taken = 0;
    for (auto& slot : room->CUS_NAMES) {
        if (taken < people && is_free(slot)) {
            put_name(slot, names[taken++]);
        }
    }
    assert(taken == people);
    room->fill += people;
    room->NUMBER -= people;
    check_invariants();
}

HSTL* hostel::ask_guest(int check, std::string_view floor_refusal, std::string_view name_prompt,
                        console::word& name)
{
    if (refuse_out_of_range(check, floors, floor_refusal)) {
        return nullptr;
    }
    console::put(" Enter the room no : ");
    const console::answer<int> rms = console::read_number();
    if (rms.is != outcome::read ||
        refuse_out_of_range(rms.value, rooms_per_floor, "\ninvalid room number : ")) {
        return nullptr;
    }
    console::put(name_prompt);
    const console::answer<console::word> typed = read_name();
    if (typed.is != outcome::read) {
        return nullptr;
    }
    name = typed.value;
    return locate(check, rms.value);
}

void hostel::cancle(int check)
{
    console::word checking_namess;  // the name of the guest to cancel
    HSTL* const room = ask_guest(
        check, " \n floor dosn't exist : ", " Enter the name to be delete :", checking_namess);
    if (room == nullptr) {
        return;
    }
    const int x = find_guest(*room, checking_namess.text());
    if (x < 0) {
        console::put("\nrecord not present ");
        return;
    }
    console::put("\nrecord deleted : ");
    console::put_escaped(room->CUS_NAMES[x]);
    room->CUS_NAMES[x][0] = '\0';
    room->fill -= 1;
    room->NUMBER += 1;
    check_invariants();
}

void hostel::upgrade(int check)
{
    console::word checking_namess;  // the guest's name before the change
    HSTL* const room = ask_guest(
        check, "\n floor dosn't exist : ", "Enter the name to be updated :", checking_namess);
    if (room == nullptr) {
        return;
    }
    const int x = find_guest(*room, checking_namess.text());
    if (x < 0) {
        console::put("record not found ");
        return;
    }
    console::put("\nenter updated name : ");
    const console::answer<console::word> updated = read_name();
    if (updated.is != outcome::read) {
        return;
    }
    put_name(room->CUS_NAMES[x], updated.value);
    check_invariants();
    console::put("\nrecord updated\nprevious name : ");
    console::put_escaped(checking_namess.text());
    console::put("\nupdated name : ");
    console::put_escaped(room->CUS_NAMES[x]);
}

// ----------------------------------------------------------------- desk --

int run_desk()
{
    // The menu and the choice prompt after it, written as one piece.
    constexpr std::string_view menu =
        "\n1.Book a room for 1 person"
        "\n2.Book a room for 2person"
        "\n3.Book a room for 3 person"
        "\n4.Display the current status of rooms"
        "\n5.cancel a booking"
        "\n6.modify"
        "\n"
        " Enter your choice : ";

    hostel objectives;
    objectives.create();
    int key_rooms = 0;        // the menu choice just read
    int checking_floors = 0;  // the floor number read for items 5 and 6
    char channels = 'y';      // the answer to the continue question

    console::open();
    while (channels == 'Y' || channels == 'y') {
        console::put(menu);
        const console::answer<console::word> choice = console::read_word();
        if (choice.is != outcome::read) {
            break;
        }
        // A word that is no number is an invalid choice, as 0 is.
        key_rooms = console::to_number(choice.value).value_or(0);
        switch (key_rooms) {
            case 1:
            case 2:
            case 3:
                objectives.booking(key_rooms);
                break;
            case 4:
                objectives.display();
                break;
            case 5:
            case 6: {
                console::put("Enter floor number : ");
                const console::answer<int> floor = console::read_number();
                if (floor.is != outcome::read) {
                    break;
                }
                checking_floors = floor.value;
                if (key_rooms == 5) {
                    objectives.cancle(checking_floors);
                } else {
                    objectives.upgrade(checking_floors);
                }
                break;
            }
            default:
                console::put("\nInvalid choice ");
                break;
        }
        if (console::closed()) {
            break;
        }
        console::put("\nDo you want to continue(Y / N) ");
        const console::answer<char> answer = console::read_answer();
        channels = answer.is == outcome::read ? answer.value : '\0';
    }
    if (console::closed()) {
        // The input has ended, or a read or a write failed: whatever was
        // being asked is dropped.
        console::put("\n");
    }
    // Status 0 says the session was shown in full; input that could not be
    // read, or output that could not be written (a full disk, a closed
    // pipe), must not pass for that, and standard error says which.
    return console::finish() ? 0 : 1;
}
