// The hostel's room register: the entry point and the menu loop.

#include <iostream>
#include <optional>
#include <string_view>

#include "console.h"
#include "hostel.h"

namespace {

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

}  // namespace

int main()
{
    // std::cin and std::cout read descriptor 0 and write descriptor 1
    // through buffers of the program's own.
    const console::standard_streams streams;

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
        std::cout << '\n';
        failed = closed.failed;
    }
    // Status 0 says the session was shown in full; input that could not be
    // read, or output that could not be written (a full disk, a closed
    // pipe), must not pass for that.
    std::cout.flush();
    return std::cout && !failed ? 0 : 1;
}
