// The room register: three floors of nine rooms, each room a record in a
// floor's chain, the operations the desk runs on them, and the desk's menu.
//
// Its shape and its names are the register's from its first design, kept on
// purpose: one class that holds every room and each operation, rooms as
// plain records linked to their neighbours, a cursor (WORDS) on the room an
// operation works on, and the names HSTL, NUMBER, fill, CUS_NAMES, NXT,
// PREVIOUS, TITLE, WORDS, cancle, upgrade and checking_namess, odd spellings
// too. The desk and its documents know the register by them: they are no
// mistakes to mend.
#pragma once

#include <cstddef>
#include <string_view>

#include "console.h"

// The building, fixed in the program.
inline constexpr int floors = 3;               // floors 1 to 3
inline constexpr int rooms_per_floor = 9;      // rooms 1 to 9 on every floor
inline constexpr int cots_most = 3;            // the most guests one room can take
inline constexpr std::size_t name_length = 9;  // the longest guest name, in characters
// A name slot: the most bytes that a name's characters take, and the zero.
inline constexpr std::size_t slot_size = name_length * console::longest_character + 1;
static_assert(console::kept_length >= slot_size - 1, "a name is a word the console keeps whole");

// One room. A slot holding empty text is free; every other slot holds the
// name of a guest who is booked.
struct HSTL {
    int NUMBER = 1;                             // vacant cots
    int fill = 0;                               // guests booked
    char CUS_NAMES[cots_most][slot_size] = {};  // guest names, zero-terminated UTF-8
    HSTL* NXT = nullptr;                        // next room of the floor, or none
    HSTL* PREVIOUS = nullptr;                   // previous room of the floor, or none
};

// The register. It holds all 27 rooms, which create() links into their
// floors. Each operation does its own prompting and printing on the
// console, and returns at a refusal, which it has shown, or at the end of
// the console (console::closed() tells which).
class hostel {
public:
    hostel() = default;
    // The floors' chains point into the register itself, which no copy may share.
    hostel(const hostel&) = delete;
    hostel& operator=(const hostel&) = delete;

    // Builds the three floors, every room empty. Called once.
    void create();

    // Prints the occupancy table of all 27 rooms.
    void display();

    // Books `people` guests (1 to 3) together into one room.
    void booking(int people);

    // Cancels one guest, found by name, on floor `check`.
    void cancle(int check);

    // Changes one guest's name, found by the old name, on floor `check`.
    void upgrade(int check);

private:
    // Points WORDS at room `room` of floor `floor`, both already in range,
    // and returns it.
    HSTL* locate(int floor, int room);

    // For cancle and upgrade: tests the floor, asks for the room number and
    // the guest's name, which it reads into `name`, and locates the room.
    // nullptr when an answer was refused, with the refusal printed.
    HSTL* ask_guest(int check, std::string_view floor_refusal, std::string_view name_prompt,
                    console::word& name);

    // Asserts the register's invariants; does nothing in a release build.
    void check_invariants() const;

    HSTL* TITLE[floors] = {};  // first room of floors 1, 2 and 3
    HSTL* WORDS = nullptr;     // the room the running operation works on
    // The rooms themselves, floor by floor, in room order; the floors'
    // chains link them.
    HSTL ROOMS[floors][rooms_per_floor];
};

// The desk: makes the register, then shows the menu, runs the chosen
// operation and asks whether to go on, until the answer is neither Y nor y
// or a read gives the end. Returns the exit status: 0, or 1 when a read or
// a write of the console failed, which standard error then says.
int run_desk();
