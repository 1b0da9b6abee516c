#include "hostel.h"

#include <cassert>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "console.h"

namespace {

// Cots of rooms 1 to 9, the same on every floor.
constexpr int capacity[rooms_per_floor] = {1, 2, 3, 2, 3, 2, 3, 3, 1};

// Whether `number` lies in 1 to `last`. When it does not, says so with
// `refusal` and the number.
bool in_range(int number, int last, std::string_view refusal)
{
    if (number >= 1 && number <= last) {
        return true;
    }
    console::put(refusal);
    console::put_number(number);
    return false;
}

// Reads a guest name. A word that a slot cannot hold as the desk sees it is
// refused, and nothing is taken from it: one with control characters in it,
// which arrow keys and the like put into a word typed at a terminal, or one
// of more than nine characters.
std::optional<std::string> read_name()
{
    console::word w = console::read_word();
    if (console::has_control(w.text)) {
        console::put(
            "\nname refused, it holds control characters (arrow keys cannot edit a name) : ");
    } else if (!w.cut && console::characters(w.text) <= name_length) {
        return std::move(w.text);
    } else {
        console::put("\nname too long (at most 9 characters) : ");
    }
    console::show(w.text);
    return std::nullopt;
}

bool is_free(const char* slot)
{
    return slot[0] == '\0';
}

// An empty name would read as a free slot; words are never empty.
void put_name(char* slot, const std::string& name)
{
    assert(!name.empty() && name.size() < slot_size);
    std::memcpy(slot, name.c_str(), name.size() + 1);
}

// The prompt for the name of a room's first, second and third guest.
constexpr std::string_view name_prompts[cots_most] = {
    "\nEnter name 1 : ",
    "\nEnter name 2 : ",
    "\nEnter name 3 : ",
};

// ---------------------------------------------------------------- table --

// Text that the compiler puts together: every piece of the table is fixed,
// so none is made while the program runs.
template <std::size_t capacity_>
struct fixed_text {
    char text[capacity_] = {};
    std::size_t size = 0;

    constexpr fixed_text& operator+=(std::string_view piece)
    {
        for (const char c : piece) {
            text[size++] = c;
        }
        return *this;
    }
    constexpr fixed_text& operator+=(char c)
    {
        return *this += std::string_view(&c, 1);
    }
    constexpr operator std::string_view() const
    {
        return {text, size};
    }  // NOLINT: a text
};

constexpr char digit(int n)
{
    return static_cast<char>('0' + n);
}

constexpr std::string_view dash_line =
    "------------------------------------------------"
    "------------------------------------------------";

// The head of the table: the floor titles between two dash lines.
constexpr auto table_head = [] {
    fixed_text<320> head;
    head += dash_line;
    head += "\n ";
    for (int f = 1; f <= floors; ++f) {
        head += "| Floor number : ";
        head += digit(f);
        head += " \t\t";
    }
    head += "|\n";
    head += dash_line;
    head += "\n ";
    return head;
}();

// What closes every row of the table, and begins the next line.
constexpr auto row_end = [] {
    fixed_text<128> end;
    end += " \n ";
    end += dash_line;
    end += "\n ";
    return end;
}();

// cells[f][r][n] is floor f + 1's cell of room r + 1 when that room has n
// vacant cots. A room shows its vacant cots until it is full. Each floor's
// column has its own lead-in, and the last one its own tail.
using cell = fixed_text<48>;
constexpr auto cells = [] {
    struct {
        cell of[floors][rooms_per_floor][cots_most + 1];
    } all{};
    constexpr std::string_view vacant_lead[floors] = {
        "| room no : ", "\t | room no : ", "\t | room no : "};
    constexpr std::string_view full_lead[floors] = {
        "| room no : ", " \t | room no : ", "\t | room no : "};
    for (int f = 0; f < floors; ++f) {
        const bool last = f == floors - 1;
        for (int r = 0; r < rooms_per_floor; ++r) {
            for (int n = 0; n <= cots_most; ++n) {
                cell& c = all.of[f][r][n];
                c += n != 0 ? vacant_lead[f] : full_lead[f];
                c += digit(r + 1);
                if (n != 0) {
                    c += "->Vacant cots->";
                    c += digit(n);
                    c += last ? "| " : "";
                } else {
                    c += "->Present ";
                    c += last ? " | " : "";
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
    // the table and writes it out with what comes before and after.
    console::put(table_head);

    // Walk the three floors in step, one row per room number.
    HSTL* row[floors] = {TITLE[0], TITLE[1], TITLE[2]};
    for (int r = 0; row[0] != nullptr; ++r) {
        for (int f = 0; f < floors; ++f) {
            WORDS = row[f];
            assert(WORDS->NUMBER >= 0 && WORDS->NUMBER <= cots_most);
            console::put(cells.of[f][r][WORDS->NUMBER]);
            row[f] = WORDS->NXT;
        }
        console::put(row_end);
    }
    WORDS = nullptr;
}

// -------------------------------------------------------------- guests --

void hostel::booking(int people)
{
    assert(people >= 1 && people <= cots_most);
    console::put("\nEnter the floor number : ");
    const std::optional<int> fl = console::read_number();
    if (!fl || !in_range(*fl, floors, " \ninvalid floor number : ")) {
        return;
    }
    console::put("\nEnter the room number : ");
    const std::optional<int> rom = console::read_number();
    if (!rom || !in_range(*rom, rooms_per_floor, "\ninvalid room number : ")) {
        return;
    }
    locate(*fl, *rom);
    if (WORDS->NUMBER < people) {
        console::put("\nroom is not vacant... SORRY !!!");
        return;
    }
    console::put("\nroom is vacant you can apply for room");

    // All or nothing: the names are kept aside until the last one has been
    // read, so a refused name stores none of them.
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
}

std::optional<std::string> hostel::ask_guest(int check, std::string_view floor_refusal,
                                             std::string_view name_prompt)
{
    if (!in_range(check, floors, floor_refusal)) {
        return std::nullopt;
    }
    console::put(" Enter the room no : ");
    const std::optional<int> rms = console::read_number();
    if (!rms || !in_range(*rms, rooms_per_floor, "\ninvalid room number : ")) {
        return std::nullopt;
    }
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
    const std::optional<std::string> checking_namess =
        ask_guest(check, " \n floor dosn't exist : ", " Enter the name to be delete :");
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
}

void hostel::upgrade(int check)
{
    const std::optional<std::string> checking_namess =
        ask_guest(check, "\n floor dosn't exist : ", "Enter the name to be updated :");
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

    bool failed = false;  // the run did not end, a read or a write failed
    try {
        // Every read ends the run once the output cannot be written.
        while (channels == 'Y' || channels == 'y') {
            console::put(menu);
            // A word that is no number is an invalid choice, as 0 is.
            key_rooms = console::to_number(console::read_word()).value_or(0);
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
                    const std::optional<int> floor = console::read_number();
                    if (!floor) {
                        break;
                    }
                    checking_floors = *floor;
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
            console::put("\nDo you want to continue(Y / N) ");
            channels = console::read_answer();
        }
    } catch (const console::input_closed& closed) {
        // The input has ended, or a read or a write failed: whatever was
        // being asked is dropped.
        console::put("\n");
        failed = closed.failed;
    }
    // Status 0 says the session was shown in full; input that could not be
    // read, or output that could not be written (a full disk, a closed
    // pipe), must not pass for that.
    std::cout.flush();
    return std::cout && !failed ? 0 : 1;
}
