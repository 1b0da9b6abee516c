// In-process tests of the register and the desk, driven through the console
// dialogue over a platform made of strings.

#include "hostel.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console.h"
#include "fake_platform.h"

namespace {

// One call of an operation on the register, with what the user types for it.
struct Step {
    // Being unscoped but inside the struct, these names stay apart from the free functions book,
    // cancel, rename and table below, which can therefore share them.
    enum Kind : unsigned char { book, cancel, rename, table } kind;
    int arg;  // people for a booking, the floor for a cancellation or a rename
    std::string typed;
};

// The three builders let a case read like a call: book(2, "1 2 Ann Bob") is two people, then floor
// 1, room 2 and both names as typed. A cancellation or a rename gets its floor as an argument,
// because the desk asks for that before it calls the register, so its typed text starts at the
// room.
Step book(int people, std::string typed)
{
    return {Step::book, people, std::move(typed)};
}
Step cancel(int floor, std::string typed)
{
    return {Step::cancel, floor, std::move(typed)};
}
Step rename(int floor, std::string typed)
{
    return {Step::rename, floor, std::move(typed)};
}

// Runs one step and returns what it printed.
std::string run(hostel& h, const Step& step)
{
    // Starting afresh for each step drops the text the step before printed and reopens a console
    // whose input had ended. Only the register `h` carries anything from one step to the next.
    fake::start(step.typed);
    switch (step.kind) {
        case Step::book:
            h.booking(step.arg);
            break;
        case Step::cancel:
            h.cancle(step.arg);
            break;
        case Step::rename:
            h.upgrade(step.arg);
            break;
        case Step::table:
            h.display();
            break;
    }
    // The console holds text back until a read or a full block, so whatever a step prints after
    // its last read would be missing from the result without this.
    console::flush();
    return fake::written();
}

// The table asks for nothing, so its step has no typed text, and the 0 stands in a field that
// run() does not look at for this kind.
std::string table(hostel& h)
{
    return run(h, {Step::table, 0, ""});
}

// What the table shows for one room: "Vacant cots->N" or "Present".
std::string cell(hostel& h, int floor, int room)
{
    // The table is printed and parsed anew on each call, which also restarts the fake platform. A
    // test that wants to look at the console's state after a step has to do so before it calls
    // cell().
    const std::string text = table(h);
    const std::string label = "room no : " + std::to_string(room) + "->";
    // Row `room` holds the label once per floor, floor 1 first.
    std::size_t at = std::string::npos;
    // For floor 2 and room 3 the first pass finds "room no : 3->" in floor 1's column, and the
    // second, starting one character later, finds floor 2's. While `at` is npos nothing has been
    // found yet, so the search begins at 0.
    for (int f = 1; f <= floor; ++f) {
        at = text.find(label, at == std::string::npos ? 0 : at + 1);
    }
    // A text that no cell shows makes the caller's comparison fail with something readable, where
    // going on would compute a position from npos.
    if (at == std::string::npos) {
        return "(no such cell)";
    }
    // If no delimiter follows, find_first_of gives npos, and the difference is still a count past
    // the end of the text, which substr cuts to what is there.
    const std::size_t begin = at + label.size();
    // A cell ends where the next column's tab, or the row's bar or end, begins.
    std::string shown = text.substr(begin, text.find_first_of("\t|\n", begin) - begin);
    // The columns pad their cells with different numbers of blanks, "Present  " on floor 1 and
    // "Present " on floor 2, so the padding has to go before one expected text can serve every
    // floor.
    while (!shown.empty() && shown.back() == ' ') {
        shown.pop_back();
    }
    return shown;
}

// Names a parameterised case after its `name` field.
template <class Case>
std::string case_name(const ::testing::TestParamInfo<Case>& p)
{
    // GoogleTest puts this after the suite's name, so within one instantiation each name must be
    // unique and made of letters and digits, with no blanks or dashes.
    return p.param.name;
}

// Holds one register for the tests that drive it directly. GoogleTest builds a new fixture for
// each test and runs SetUp() before the body, so no guest passes from one test to another, and
// create() has run before the first step.
class Register : public ::testing::Test {
protected:
    void SetUp() override
    {
        h.create();
    }
    // Sets the scene: the steps run in order and what they print is dropped, so a set-up step that
    // is refused goes unnoticed here and shows only in the checks that follow.
    void run_all(const std::vector<Step>& steps)
    {
        for (const Step& s : steps) {
            run(h, s);
        }
    }
    hostel h;
};

// ----------------------------------------------------------------- desk --

struct DeskCase {
    // The name becomes the last part of the test's name, while `typed` is the input of a whole run
    // of the desk, menu choices and answers included, and `printed` is the whole output to the
    // byte.
    const char* name;
    std::string typed;
    std::string printed;
};

// This does not build on Register, because run_desk() takes no register: a run can be judged only
// by its status, its output and the failures reported.
class Desk : public ::testing::TestWithParam<DeskCase> {};

// Compared byte for byte, so the uneven spacing, such as "2person" and the blank before "Enter",
// is part of what is expected. A change to the wording in the program has to be made here too.
const std::string menu =
    "\n1.Book a room for 1 person\n2.Book a room for 2person\n3.Book a room for 3 person"
    "\n4.Display the current status of rooms\n5.cancel a booking\n6.modify\n Enter your choice : ";
const std::string invalid = "\nInvalid choice ";
const std::string go_on = "\nDo you want to continue(Y / N) ";

// Several cases let the input run out in mid-dialogue and still expect status 0 and no report: the
// end of the input is an ordinary way to stop, unlike a failed read.
TEST_P(Desk, RunsTheMenuUntilTheAnswerIsNotY)
{
    fake::start(GetParam().typed);
    EXPECT_EQ(run_desk(), 0);
    // Nothing is flushed here, unlike in run(), so this also checks that run_desk() has written
    // out all its text by the time it returns.
    EXPECT_EQ(fake::written(), GetParam().printed);
    EXPECT_EQ(fake::reports, std::vector<std::string>{});
}

// A run whose input or output fails ends with status 1, and the console
// says which stream it was.
TEST(DeskFailure, EndsWithStatus1AndSaysWhichStreamFailed)
{
    // The table is shown and the answer y asks for another round, so the read that fails is the
    // one for the next menu choice. The failing piece is added after start(), which would
    // otherwise clear it away.
    fake::start("4 y ");
    fake::reads.push_back({"", true});
    EXPECT_EQ(run_desk(), 1);
    EXPECT_EQ(fake::reports, std::vector<std::string>{fake::read_failure});

    fake::start("4 n");
    // Set after start(), which puts it back to -1. Number 0 is the first write of the run, so none
    // of the desk's text gets out, and the failure must still reach both the status and the
    // report.
    fake::failing_write = 0;
    EXPECT_EQ(run_desk(), 1);
    EXPECT_EQ(fake::reports, std::vector<std::string>{fake::write_failure});
}

// In "0 y 7 Y -1 n" the choices 0, 7 and -1 are each invalid, y and Y both go on, and n stops,
// hence three menus. Where the input ends at a prompt, one more "\n" closes the line. Texts with a
// zero byte give their length, as a plain literal would stop at that byte, and "\0" is split from
// "4 n" because "\04" would be read as a single octal escape.
INSTANTIATE_TEST_SUITE_P(
    Menu, Desk,
    ::testing::Values(
        DeskCase{"InvalidChoicesAskToGoOn", "0 y 7 Y -1 n",
                 menu + invalid + go_on + menu + invalid + go_on + menu + invalid + go_on},
        DeskCase{"ChoiceThatIsNoNumberIsInvalid", "4x ~", menu + invalid + go_on},
        // "yes": y goes on, and "es" is the next choice.
        DeskCase{"RestOfALongerAnswerIsTheNextChoice", "9 yes",
                 menu + invalid + go_on + menu + invalid + go_on + "\n"},
        DeskCase{"CancelAsksForTheFloorFirst", "5 0 n",
                 menu + "Enter floor number : " + " \n floor dosn't exist : 0" + go_on},
        DeskCase{"RenameAsksForTheFloorFirst", "6 4 n",
                 menu + "Enter floor number : " + "\n floor dosn't exist : 4" + go_on},
        DeskCase{"FloorThatIsNoNumber", "6 x n",
                 menu + "Enter floor number : " + "\ninvalid number : x" + go_on},
        DeskCase{"EndOfInputAtAPromptEndsTheLine", "5", menu + "Enter floor number : \n"},
        // A zero byte first in a word is part of it, and the run goes on.
        DeskCase{"NameThatBeginsWithAZeroByteIsRefusedAndTheRunGoesOn",
                 std::string("1 1 1 \0abc y 7 n", 16),
                 menu +
                     "\nEnter the floor number : \nEnter the room number : "
                     "\nroom is vacant you can apply for room\nEnter name 1 : "
                     "\nname refused, it holds control characters (arrow keys cannot edit "
                     "a name) : ^@abc" +
                     go_on + menu + invalid + go_on},
        DeskCase{"ChoiceThatBeginsWithAZeroByteIsInvalid",
                 std::string("\0"
                             "4 n",
                             4),
                 menu + invalid + go_on},
        // Bytes that only sort above a byte order mark are none.
        DeskCase{"StartAboveTheByteOrderMarkIsNoMark",
                 "\xFF"
                 "1 4 n",
                 menu + invalid + go_on}),
    case_name<DeskCase>);

// ---------------------------------------------------------------- table --

TEST_F(Register, FullRoomsShowPresentInEachColumnsOwnLayout)
{
    // Room 1 has a single cot, so one guest on each floor fills the whole row.
    run_all({book(1, "1 1 Ann"), book(1, "2 1 Bob"), book(1, "3 1 Cy")});
    const std::string text = table(h);
    // The exact padding is checked here, since cell() trims it: two blanks and a tab after floor
    // 1, one blank and a tab after floor 2, and two blanks and a bar after floor 3.
    EXPECT_NE(text.find("\n | room no : 1->Present  \t | room no : 1->Present "
                        "\t | room no : 1->Present  |  \n "),
              std::string::npos)
        << text;
}

// The steps build up the register, and `floor` and `room` then pick the one cell to look at, which
// need not be the room that was booked.
struct CellCase {
    const char* name;
    std::vector<Step> steps;
    int floor, room;
    const char* shown;
};

// Register is already a GoogleTest fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second Test base.
class TableCell : public Register, public ::testing::WithParamInterface<CellCase> {};

TEST_P(TableCell, ShowsVacantCotsUntilTheRoomIsFull)
{
    run_all(GetParam().steps);
    EXPECT_EQ(cell(h, GetParam().floor, GetParam().room), GetParam().shown);
}

// The number shown is the room's cots less its guests: room 5 with Ann and Bob shows 3 - 2 = 1,
// and room 7 with three guests, one of them cancelled, shows 3 - (3 - 1) = 1. At 0 the text
// changes to "Present". The last case fills room 8 on floor 2 and expects the same room on floor 1
// to keep its three cots.
INSTANTIATE_TEST_SUITE_P(
    Rooms, TableCell,
    ::testing::Values(
        CellCase{"OneCotRoomWithItsGuest", {book(1, "1 1 Ann")}, 1, 1, "Present"},
        CellCase{
            "TwoCotRoomWithOneGuestStillHasACot", {book(1, "2 2 Ann")}, 2, 2, "Vacant cots->1"},
        CellCase{"TwoCotRoomWithTwoGuests", {book(2, "3 4 Ann Bob")}, 3, 4, "Present"},
        CellCase{"ThreeCotRoomWithOneGuest", {book(1, "1 3 Ann")}, 1, 3, "Vacant cots->2"},
        CellCase{"ThreeCotRoomWithTwoGuests", {book(2, "1 5 Ann Bob")}, 1, 5, "Vacant cots->1"},
        CellCase{"ThreeCotRoomFull", {book(3, "2 8 A B C")}, 2, 8, "Present"},
        CellCase{"FullRoomAfterOneCancellation",
                 {book(3, "3 7 Ann Bob Cy"), cancel(3, "7 Bob")},
                 3,
                 7,
                 "Vacant cots->1"},
        CellCase{"OtherFloorsUntouched", {book(3, "2 8 A B C")}, 1, 8, "Vacant cots->3"}),
    case_name<CellCase>);

// -------------------------------------------------------------- booking --

struct DialogueCase {
    // One exchange with the register. Only the output of `step` is compared, so a case about a
    // stored guest puts the booking into `before` and lets a cancellation or a rename show what
    // was kept.
    const char* name;
    std::vector<Step> before;  // run first, their output ignored
    Step step;
    std::string printed;  // exactly what `step` prints
};

// Four suites below share this fixture and its one test: bookings, cancellations, name changes and
// what the desk sees. A new dialogue needs only a new case.
class Dialogue : public Register, public ::testing::WithParamInterface<DialogueCase> {};

TEST_P(Dialogue, PrintsExactly)
{
    run_all(GetParam().before);
    EXPECT_EQ(run(h, GetParam().step), GetParam().printed);
}

// These three texts come out in this order. A wrong floor stops the dialogue before the room is
// asked for, and `vacant` appears only once the room is known to have enough free cots.
const std::string ask_floor = "\nEnter the floor number : ";
const std::string ask_room = "\nEnter the room number : ";
const std::string vacant = "\nroom is vacant you can apply for room";

// Each expected text ends where the dialogue must stop: floor 4 is refused before a room is read,
// and three people for a one-cot room are refused before any name. With one guest in room 3 the
// prompts start at name 2. "+01 -0" is floor 1 and room 0, so the room is what gets refused, while
// 2147483648, one above the largest int, counts as no number at all.
INSTANTIATE_TEST_SUITE_P(
    Booking, Dialogue,
    ::testing::Values(
        DialogueCase{"TwoIntoTwoCotRoom",
                     {},
                     book(2, "1 2 Ann Bob"),
                     ask_floor + ask_room + vacant + "\nEnter name 1 : \nEnter name 2 : "},
        DialogueCase{"NamesContinueTheRoomsCount",
                     {book(1, "2 3 Ann")},
                     book(2, "2 3 Bob Cy"),
                     ask_floor + ask_room + vacant + "\nEnter name 2 : \nEnter name 3 : "},
        DialogueCase{"ThreeIntoOneCotRoom",
                     {},
                     book(3, "1 1"),
                     ask_floor + ask_room + "\nroom is not vacant... SORRY !!!"},
        DialogueCase{"OneIntoFullRoom",
                     {book(1, "3 9 Ann")},
                     book(1, "3 9"),
                     ask_floor + ask_room + "\nroom is not vacant... SORRY !!!"},
        DialogueCase{"FloorZero", {}, book(1, "0 1"), ask_floor + " \ninvalid floor number : 0"},
        DialogueCase{"FloorFour", {}, book(1, "4"), ask_floor + " \ninvalid floor number : 4"},
        DialogueCase{
            "NegativeFloor", {}, book(1, "-7"), ask_floor + " \ninvalid floor number : -7"},
        DialogueCase{
            "RoomZero", {}, book(1, "3 0"), ask_floor + ask_room + "\ninvalid room number : 0"},
        DialogueCase{
            "RoomTen", {}, book(1, "1 10"), ask_floor + ask_room + "\ninvalid room number : 10"},
        DialogueCase{"RoomNegative",
                     {},
                     book(1, "1 -2147483648"),
                     ask_floor + ask_room + "\ninvalid room number : -2147483648"},
        DialogueCase{"SignedAndZeroPaddedNumbersAreNumbers",
                     {},
                     book(1, "+01 -0"),
                     ask_floor + ask_room + "\ninvalid room number : 0"},
        DialogueCase{"FloorNotANumber", {}, book(1, "abc 1"), ask_floor + "\ninvalid number : abc"},
        DialogueCase{"RoomWithTrailingLetters",
                     {},
                     book(1, "1 12abc"),
                     ask_floor + ask_room + "\ninvalid number : 12abc"},
        DialogueCase{"FloorOutOfIntRange",
                     {},
                     book(1, "2147483648"),
                     ask_floor + "\ninvalid number : 2147483648"},
        DialogueCase{"NameOfNineIsTaken",
                     {},
                     book(1, "1 1 Maximilia"),
                     ask_floor + ask_room + vacant + "\nEnter name 1 : "},
        DialogueCase{"NameOfTenIsRefused",
                     {},
                     book(2, "1 2 Ann Maximilian"),
                     ask_floor + ask_room + vacant +
                         "\nEnter name 1 : \nEnter name 2 : "
                         "\nname too long (at most 9 characters) : Maximilian"},
        DialogueCase{"LongNameIsShownByItsFirst36",
                     {},
                     book(1, "1 1 " + std::string(40, 'x')),
                     ask_floor + ask_room + vacant + "\nEnter name 1 : " +
                         "\nname too long (at most 9 characters) : " + std::string(36, 'x')}),
    case_name<DialogueCase>);

// A booking is all or nothing: its names count only once the last of them has been accepted.
TEST_F(Register, RefusedNameStoresNoneOfTheBooking)
{
    // Ann and Bob pass, and the third name, ten characters long, is refused. Had the names been
    // stored as they came, the cell would show one vacant cot and not three.
    run(h, book(3, "1 3 Ann Bob Maximilian"));
    EXPECT_EQ(cell(h, 1, 3), "Vacant cots->3");
    // Ann was never booked, so she cannot be cancelled.
    EXPECT_EQ(run(h, cancel(1, "3 Ann")),
              " Enter the room no :  Enter the name to be delete :"
              "\nrecord not present ");
}

TEST_F(Register, NothingIsStoredWhenTheInputEndsMidBooking)
{
    // Two people are announced but only one name is typed, so the input ends at the second prompt.
    run(h, book(2, "1 2 Ann"));
    // This has to come before cell(), which opens the console again and with that forgets the end
    // of the input.
    EXPECT_TRUE(console::closed());
    EXPECT_EQ(cell(h, 1, 2), "Vacant cots->2");
}

// -------------------------------------------------------- cancellation --

const std::string ask_rms = " Enter the room no : ";
// Unlike the prompts of a booking, this one and the one for the room start with a blank and no
// line break, so they follow each other on one line.
const std::string ask_delete = " Enter the name to be delete :";

// The floor is checked before any prompt, so floors 0 and 4 print only their message. Three cases
// are about what a slot holds: Bob in the slot Robert left must match as Bob, with nothing over
// from the longer name; a guest called A can be cancelled like any other; and a freed slot does
// not answer to the name A.
INSTANTIATE_TEST_SUITE_P(
    Cancellation, Dialogue,
    ::testing::Values(
        DialogueCase{"FoundByName",
                     {book(2, "1 5 Ann Bob")},
                     cancel(1, "5 Bob"),
                     ask_rms + ask_delete + "\nrecord deleted : Bob"},
        DialogueCase{"NameNotInRoom",
                     {book(1, "1 5 Ann")},
                     cancel(1, "5 Bob"),
                     ask_rms + ask_delete + "\nrecord not present "},
        DialogueCase{
            "EmptyRoom", {}, cancel(2, "5 Ann"), ask_rms + ask_delete + "\nrecord not present "},
        DialogueCase{"CaseCounts",
                     {book(1, "1 5 Ann")},
                     cancel(1, "5 ann"),
                     ask_rms + ask_delete + "\nrecord not present "},
        DialogueCase{"OtherFloorsRoom",
                     {book(1, "1 5 Ann")},
                     cancel(2, "5 Ann"),
                     ask_rms + ask_delete + "\nrecord not present "},
        DialogueCase{"CancelledGuestIsGone",
                     {book(1, "1 5 Ann"), cancel(1, "5 Ann")},
                     cancel(1, "5 Ann"),
                     ask_rms + ask_delete + "\nrecord not present "},
        DialogueCase{"GuestCalledAIsAnOrdinaryGuest",
                     {book(2, "1 5 A Bob"), cancel(1, "5 Bob")},
                     cancel(1, "5 A"),
                     ask_rms + ask_delete + "\nrecord deleted : A"},
        DialogueCase{"GuestWithAUtf8NameAndTheGuestBookedAfter",
                     {book(1, "1 5 Émile"), book(1, "1 5 Ann")},
                     cancel(1, "5 Émile"),
                     ask_rms + ask_delete + "\nrecord deleted : Émile"},
        DialogueCase{"ShorterNameInASlotALongerOneFreed",
                     {book(1, "1 5 Robert"), cancel(1, "5 Robert"), book(1, "1 5 Bob")},
                     cancel(1, "5 Bob"),
                     ask_rms + ask_delete + "\nrecord deleted : Bob"},
        DialogueCase{"FreedSlotIsNotMatchedByA",
                     {book(2, "1 5 Ann Bob"), cancel(1, "5 Ann")},
                     cancel(1, "5 A"),
                     ask_rms + ask_delete + "\nrecord not present "},
        DialogueCase{"FloorZero", {}, cancel(0, "1 Ann"), " \n floor dosn't exist : 0"},
        DialogueCase{"FloorFour", {}, cancel(4, ""), " \n floor dosn't exist : 4"},
        DialogueCase{"RoomZero", {}, cancel(1, "0 Ann"), ask_rms + "\ninvalid room number : 0"},
        DialogueCase{"RoomTen", {}, cancel(1, "10"), ask_rms + "\ninvalid room number : 10"},
        DialogueCase{
            "RoomNotANumber", {}, cancel(1, "3.5 Ann"), ask_rms + "\ninvalid number : 3.5"},
        DialogueCase{"NameTooLong",
                     {book(1, "1 5 Maximilia")},
                     cancel(1, "5 Maximilian"),
                     ask_rms + ask_delete + "\nname too long (at most 9 characters) : Maximilian"}),
    case_name<DialogueCase>);

// The free slots need not lie together, so a booking has to look for each one.
TEST_F(Register, BookingFillsTheFreeSlotsAroundAGuestWhoStays)
{
    // Ann and Cy leave while Bob, booked between them, stays. Two more guests then bring the room
    // to 1 + 2 = 3, and neither may take Bob's place.
    run_all(
        {book(3, "3 5 Ann Bob Cy"), cancel(3, "5 Ann"), cancel(3, "5 Cy"), book(2, "3 5 Dee Eve")});
    EXPECT_EQ(cell(h, 3, 5), "Present");
    for (const char* guest : {"Bob", "Dee", "Eve"}) {
        // Cancelling each guest by name shows that all three are really stored. The cell alone
        // shows only the count, which would look right even if one name had been written over
        // another.
        EXPECT_EQ(run(h, cancel(3, std::string("5 ") + guest)),
                  ask_rms + ask_delete + "\nrecord deleted : " + guest);
    }
}

// Names need not be unique within a room: equal ones are separate guests, and a cancellation takes
// out the first match and stops.
TEST_F(Register, SharedNameCancelsOneGuestAtATime)
{
    run_all({book(3, "2 7 Ann Ann Bob")});
    run(h, cancel(2, "7 Ann"));
    // One Ann is left, and then none.
    EXPECT_EQ(run(h, cancel(2, "7 Ann")), ask_rms + ask_delete + "\nrecord deleted : Ann");
    // Both Anns have gone by now, so a third cancellation must find nothing and leave Bob alone.
    EXPECT_EQ(run(h, cancel(2, "7 Ann")), ask_rms + ask_delete + "\nrecord not present ");
    // Bob is the one guest left in the three-cot room: 3 - 1 = 2.
    EXPECT_EQ(cell(h, 2, 7), "Vacant cots->2");
}

TEST_F(Register, FreedSlotIsReusedAndNoGuestIsOverwritten)
{
    // After Ann leaves, two guests remain and the free slot is the first booked. A booking that
    // used the number of guests as the slot to fill would write Dee over Cy, the third.
    run_all({book(3, "1 8 Ann Bob Cy"), cancel(1, "8 Ann"), book(1, "1 8 Dee")});
    EXPECT_EQ(cell(h, 1, 8), "Present");
    for (const char* guest : {"Bob", "Cy", "Dee"}) {
        EXPECT_EQ(run(h, cancel(1, std::string("8 ") + guest)),
                  ask_rms + ask_delete + "\nrecord deleted : " + guest);
    }
    // Each cancellation gave back exactly one cot, so the room is as empty as at the start.
    EXPECT_EQ(cell(h, 1, 8), "Vacant cots->3");
}

// --------------------------------------------------------- name change --

const std::string ask_updated = "Enter the name to be updated :";

// The new name is asked for only when the old one has been found, so for Bob in a room with only
// Ann the typed "Rob" is left unread. An old name of ten characters is refused for its length and
// not reported as missing, although the room is empty. The message for a wrong floor has no blank
// before its line break, unlike the one for a cancellation.
INSTANTIATE_TEST_SUITE_P(
    NameChange, Dialogue,
    ::testing::Values(
        DialogueCase{"Renamed",
                     {book(2, "3 2 Ann Bob")},
                     rename(3, "2 Bob Robert"),
                     ask_rms + ask_updated +
                         "\nenter updated name : "
                         "\nrecord updated\nprevious name : Bob\nupdated name : Robert"},
        DialogueCase{"ToAShorterName",
                     {book(1, "3 2 Robert")},
                     rename(3, "2 Robert Bob"),
                     ask_rms + ask_updated +
                         "\nenter updated name : "
                         "\nrecord updated\nprevious name : Robert\nupdated name : Bob"},
        DialogueCase{"Utf8NamesCyrillicToChinese",
                     {book(2, "3 2 Ann Юлия")},
                     rename(3, "2 Юлия 李娜"),
                     ask_rms + ask_updated +
                         "\nenter updated name : "
                         "\nrecord updated\nprevious name : Юлия\nupdated name : 李娜"},
        DialogueCase{"NameNotInRoomAsksNoNewName",
                     {book(1, "3 2 Ann")},
                     rename(3, "2 Bob Rob"),
                     ask_rms + ask_updated + "record not found "},
        DialogueCase{"FreedSlotIsNotMatched",
                     {book(2, "3 2 Ann Bob"), cancel(3, "2 Ann")},
                     rename(3, "2 A Rob"),
                     ask_rms + ask_updated + "record not found "},
        DialogueCase{"NewNameTooLong",
                     {book(1, "3 2 Ann")},
                     rename(3, "2 Ann Anastasiaa"),
                     ask_rms + ask_updated +
                         "\nenter updated name : "
                         "\nname too long (at most 9 characters) : Anastasiaa"},
        DialogueCase{"OldNameTooLongIsNotSearched",
                     {},
                     rename(3, "2 Anastasiaa"),
                     ask_rms + ask_updated + "\nname too long (at most 9 characters) : Anastasiaa"},
        DialogueCase{"FloorZero", {}, rename(0, ""), "\n floor dosn't exist : 0"},
        DialogueCase{"FloorFour", {}, rename(4, ""), "\n floor dosn't exist : 4"},
        DialogueCase{"RoomTen", {}, rename(2, "10"), ask_rms + "\ninvalid room number : 10"},
        DialogueCase{"RoomNotANumber", {}, rename(2, "0x3"), ask_rms + "\ninvalid number : 0x3"}),
    case_name<DialogueCase>);

TEST_F(Register, RenamedGuestIsFoundByTheNewNameOnly)
{
    // Anna begins with Ann, so a search that compared only the length of the typed name would
    // still find the old one.
    run_all({book(2, "1 4 Ann Bob"), rename(1, "4 Ann Anna")});
    // A change of name neither frees a cot nor takes one: the two-cot room stays full.
    EXPECT_EQ(cell(h, 1, 4), "Present");
    EXPECT_EQ(run(h, cancel(1, "4 Ann")), ask_rms + ask_delete + "\nrecord not present ");
    EXPECT_EQ(run(h, cancel(1, "4 Anna")), ask_rms + ask_delete + "\nrecord deleted : Anna");
}

TEST_F(Register, RenameOfASharedNameChangesOneGuestOnly)
{
    // The two guests cannot be told apart by name, so it does not matter which of them becomes
    // Zoe, only that a single one does.
    run_all({book(2, "2 6 Ann Ann"), rename(2, "6 Ann Zoe")});
    EXPECT_EQ(run(h, cancel(2, "6 Ann")), ask_rms + ask_delete + "\nrecord deleted : Ann");
    // One Ann was renamed and the other has just been cancelled, so none may be left, while Zoe
    // must still be there for the last check.
    EXPECT_EQ(run(h, cancel(2, "6 Ann")), ask_rms + ask_delete + "\nrecord not present ");
    EXPECT_EQ(run(h, cancel(2, "6 Zoe")), ask_rms + ask_delete + "\nrecord deleted : Zoe");
}

TEST_F(Register, RefusedNewNameKeepsTheOldOne)
{
    // Ann is found and the new name is asked for, but at ten characters it is refused. The old
    // name may not be cleared or partly overwritten before the new one has passed.
    run_all({book(1, "2 6 Ann"), rename(2, "6 Ann Anastasiaa")});
    EXPECT_EQ(run(h, cancel(2, "6 Ann")), ask_rms + ask_delete + "\nrecord deleted : Ann");
}

// The old name must stay in its slot while the new one is being read, for that read may bring
// nothing.
TEST_F(Register, NothingChangesWhenTheInputEndsBeforeTheNewName)
{
    run(h, book(1, "2 6 Ann"));
    // The typed text stops after the old name, so the input ends at the prompt for the new one.
    run(h, rename(2, "6 Ann"));
    // Checked before the next run(), which opens the console again.
    EXPECT_TRUE(console::closed());
    EXPECT_EQ(run(h, cancel(2, "6 Ann")), ask_rms + ask_delete + "\nrecord deleted : Ann");
}

// ------------------------------------------------ what the desk sees --

const std::string control_name =
    "\nname refused, it holds control characters (arrow keys cannot edit a name) : ";
const std::string long_name = "\nname too long (at most 9 characters) : ";
// All that a booking prints in an empty room up to its first name. A case that expects just this
// text expects the name to be accepted in silence.
const std::string ask_name = ask_floor + ask_room + vacant + "\nEnter name 1 : ";
const std::string e_acute = "\xC3\xA9";           // é: two bytes
const std::string chinese_li = "\xE6\x9D\x8E";    // 李: three bytes
// ESC followed by two printable characters: one control, but three characters towards a name's
// length.
const std::string left_arrow = "\x1B[D";          // what the Left key types
const std::string grinning = "\xF0\x9F\x98\x80";  // 😀: four bytes
// One character of two bytes in UTF-8. Its escaped form is M-^[ because 9B less 80 is 1B, the code
// of ESC, which is shown as ^[.
const std::string csi = "\xC2\x9B";               // U+009B
// The parentheses matter: in braces, 20 and 'a' would be taken as a list of two characters.
const std::string a_times_twenty(20, 'a');

// With `n` at 0 or below the loop does not run and the result is empty.
std::string times(const std::string& text, int n)
{
    std::string all;
    for (int i = 0; i < n; ++i) {
        all += text;
    }
    return all;
}

// A word keeps its first 36 bytes, and a letter cut by that limit is not shown. An "a" and twenty
// two-byte letters keep 1 + 17 * 2 = 35 whole bytes, so 17 letters appear; with three-byte letters
// it is 1 + 11 * 3 = 34, and with four-byte ones 1 + 8 * 4 = 33. Controls are looked for before
// the length: "Gus", two arrow keys and "r" make ten characters, yet the message is the one about
// controls.
INSTANTIATE_TEST_SUITE_P(
    WhatTheDeskSees, Dialogue,
    ::testing::Values(
        // "Hal", Left, "x": the screen shows Hxl, but the bytes hold the
        // arrow key's code, which is shown back as cat -v shows it.
        DialogueCase{"ArrowKeyInABookedName",
                     {},
                     book(1, "1 1 Hal" + left_arrow + "x"),
                     ask_name + control_name + "Hal^[[Dx"},
        DialogueCase{"ControlCharacterWinsOverLength",
                     {},
                     book(1, "1 1 Gus" + left_arrow + left_arrow + "r"),
                     ask_name + control_name + "Gus^[[D^[[Dr"},
        DialogueCase{"ArrowKeyInANameToCancel",
                     {book(1, "1 5 Hxl")},
                     cancel(1, "5 Hal" + left_arrow + "x"),
                     ask_rms + ask_delete + control_name + "Hal^[[Dx"},
        DialogueCase{"ArrowKeyInTheOldName",
                     {book(1, "1 5 Hxl")},
                     rename(1, "5 Hal" + left_arrow + "x"),
                     ask_rms + ask_updated + control_name + "Hal^[[Dx"},
        DialogueCase{"ArrowKeyInTheNewName",
                     {book(1, "1 5 Hal")},
                     rename(1, "5 Hal Hal" + left_arrow + "x"),
                     ask_rms + ask_updated + "\nenter updated name : " + control_name + "Hal^[[Dx"},
        DialogueCase{"DelInANumber", {}, book(1, "1\x7F"), ask_floor + "\ninvalid number : 1^?"},
        // A zero byte does not end a word: the name is refused whole, and
        // Bob does not answer the next question.
        DialogueCase{"ZeroByteInABookedName",
                     {},
                     book(1, std::string("1 1 Ann\0Bob", 11)),
                     ask_name + control_name + "Ann^@Bob"},
        DialogueCase{"ZeroByteStartingABookedName",
                     {},
                     book(1, std::string("1 1 \0Ann", 8)),
                     ask_name + control_name + "^@Ann"},
        DialogueCase{"ZeroByteInANumber",
                     {},
                     book(1, std::string("1\0", 2)),
                     ask_floor + "\ninvalid number : 1^@"},
        DialogueCase{"CtrlAInANumber",
                     {},
                     book(1,
                          "1 \x01"
                          "2"),
                     ask_floor + ask_room + "\ninvalid number : ^A2"},
        DialogueCase{"EveryControlCharacterInAWord",
                     {},
                     book(1, "\x01\x08\x0E\x1B\x1F\x7F"),
                     ask_floor + "\ninvalid number : ^A^H^N^[^_^?"},
        // U+009B, CSI: a terminal acts on it as on ESC [.
        DialogueCase{"C1ControlInABookedName",
                     {},
                     book(1, "1 1 Ann" + csi),
                     ask_name + control_name + "AnnM-^["},
        DialogueCase{"C1ControlInANameToCancel",
                     {book(1, "1 5 Ann")},
                     cancel(1, "5 Ann" + csi),
                     ask_rms + ask_delete + control_name + "AnnM-^["},
        DialogueCase{
            "C1ControlInTheNewName",
            {book(1, "1 5 Ann")},
            rename(1,
                   "5 Ann \xC2\x80"
                   "Ann\xC2\x9F"),
            ask_rms + ask_updated + "\nenter updated name : " + control_name + "M-^@AnnM-^_"},
        DialogueCase{
            "C1ControlInANumber", {}, book(1, "1" + csi), ask_floor + "\ninvalid number : 1M-^["},
        // A byte 0x9B alone is no UTF-8: a letter of Windows-1252 (›), kept,
        // but CSI to a terminal in an 8-bit code, so shown as U+009B is.
        DialogueCase{"SingleByte9BIsALetterShownEscaped",
                     {book(1, "1 5 Ann")},
                     rename(1, "5 Ann Ann\x9B"),
                     ask_rms + ask_updated + "\nenter updated name : " +
                         "\nrecord updated\nprevious name : Ann\nupdated name : AnnM-^["},
        DialogueCase{"SingleByte9BNameIsFoundByItsBytes",
                     {book(1, "1 5 Maximili\x9B")},
                     cancel(1, "5 Maximili\x9B"),
                     ask_rms + ask_delete + "\nrecord deleted : MaximiliM-^["},
        DialogueCase{"NoBreakSpaceIsNoControl",
                     {},
                     book(1,
                          "1 1 Ann\xC2\xA0"
                          "Bob"),
                     ask_name},
        // 20 two-byte letters: the first 36 bytes are 18 whole letters.
        DialogueCase{"WordOfTwoByteLettersCutBetweenThem",
                     {},
                     book(1, times(e_acute, 20)),
                     ask_floor + "\ninvalid number : " + times(e_acute, 18)},
        // One more byte in front: the 36th byte starts a letter the cut
        // goes through, and the text shown ends before it.
        DialogueCase{"WordOfTwoByteLettersCutInsideOne",
                     {},
                     book(1, "1 1 a" + times(e_acute, 20)),
                     ask_name + long_name + "a" + times(e_acute, 17)},
        // 37 bytes: the cut goes through the last letter.
        DialogueCase{"WordOfThreeByteLettersCutInsideOne",
                     {},
                     book(1, "a" + times(chinese_li, 12)),
                     ask_floor + "\ninvalid number : a" + times(chinese_li, 11)},
        DialogueCase{"WordOfFourByteLettersCutInsideOne",
                     {},
                     book(1, "1 1 a" + times(grinning, 9)),
                     ask_name + long_name + "a" + times(grinning, 8)},
        // A four-byte letter that starts at byte 35 runs past the kept part.
        DialogueCase{"FourByteLetterRunningPastTheKeptPart",
                     {},
                     book(1, "aaa" + times(grinning, 9)),
                     ask_floor + "\ninvalid number : aaa" + times(grinning, 8)},
        // The rules look at the whole kept part: a control at byte 33.
        DialogueCase{"ControlCharacterLateInTheKeptPart",
                     {},
                     book(1, "1 1 " + times(grinning, 8) + "\x1B"),
                     ask_name + control_name + times(grinning, 8) + "^["},
        DialogueCase{"AsciiWordIsCutAt36",
                     {},
                     book(1, a_times_twenty + a_times_twenty),
                     ask_floor + "\ninvalid number : " + std::string(36, 'a')}),
    case_name<DialogueCase>);

// ------------------------------------------------- nine characters --

struct NameCase {
    // `typed` is the bare name, without floor or room, because the test uses it for the booking,
    // the cancellation and the expected text. `taken` tells which of the two outcomes to expect.
    const char* name;
    std::string typed;
    bool taken;
};

// Every case books into a register of its own, so room 3 on floor 2 is empty each time and the
// prompt is the one for name 1.
class NameLength : public Register, public ::testing::WithParamInterface<NameCase> {};

// A name of nine characters is booked, and found again by the same bytes;
// one of ten is refused and shown back whole.
TEST_P(NameLength, NineCharactersAreTakenTenAreNot)
{
    const std::string& name = GetParam().typed;
    // The name goes in as the last word of the input and is closed by its end, so its bytes reach
    // the register with nothing after them.
    const std::string booked = run(h, book(1, "2 3 " + name));
    if (GetParam().taken) {
        EXPECT_EQ(booked, ask_name);
        // Finding the guest by the same bytes shows that the name was stored whole. A name cut on
        // its way into the slot would not match.
        EXPECT_EQ(run(h, cancel(2, "3 " + name)),
                  ask_rms + ask_delete + "\nrecord deleted : " + name);
    } else {
        // The refused names here are at most 30 bytes long, within the 36 a word keeps, so the
        // message can show all of them.
        EXPECT_EQ(booked, ask_name + long_name + name);
        EXPECT_EQ(cell(h, 2, 3), "Vacant cots->3");
    }
}

// The limit counts characters and not bytes: nine emoji are 36 bytes and accepted, while ten Latin
// letters are 10 bytes and refused. Five times an "e" with a combining accent is 5 * 2 = 10
// characters, one too many. A lone byte E9 announces a longer character, but as no fitting byte
// follows, each one counts as a character, so nine pass and ten do not.
INSTANTIATE_TEST_SUITE_P(
    Alphabets, NameLength,
    ::testing::Values(
        NameCase{"LatinNine", "Maximilia", true}, NameCase{"LatinTen", "Bartholome", false},
        NameCase{"AccentedNine", "Françoise", true}, NameCase{"AccentedTen", "Françoises", false},
        NameCase{"CyrillicNine", "Александр", true}, NameCase{"CyrillicTen", "Александра", false},
        NameCase{"GreekNine", "Παναγιώτα", true}, NameCase{"GreekTen", "Παναγιώτης", false},
        NameCase{"ChineseNine", times(chinese_li, 9), true},
        NameCase{"ChineseTen", times(chinese_li, 10), false},
        NameCase{"EmojiNine", times(grinning, 9), true},  // all 36 bytes a word keeps
        // Three-byte letters led by E1 to EC and EE to EF, A0 to BF after.
        NameCase{"HangulNine", times("\xEA\xB0\x80", 9), true},
        NameCase{"HangulTen", times("\xEA\xB0\x80", 10), false},
        NameCase{"CjkNine", times("\xE5\xB0\x8F", 9), true},
        NameCase{"CjkTen", times("\xE5\xB0\x8F", 10), false},
        NameCase{"FullwidthNine", times("\xEF\xBC\xA1", 9), true},
        NameCase{"FullwidthTen", times("\xEF\xBC\xA1", 10), false},
        // U+00A1 to U+00BF are signs, not controls.
        NameCase{"LatinSignsNine", "¡£©ª«°º»¿", true},
        // A combining accent is a character of its own.
        NameCase{"CombiningAccentsCount", times("e\xCC\x81", 5), false},
        // Latin-1 bytes are no UTF-8: a character a byte, as before.
        NameCase{"Latin1Nine", std::string(9, '\xE9'), true},
        NameCase{"Latin1Ten", std::string(10, '\xE9'), false}),
    case_name<NameCase>);

// Ten four-byte characters are 40 bytes, more than a word keeps.
TEST_F(Register, TenEmojiAreRefusedThoughTheKeptPartHoldsNine)
{
    // The kept 36 bytes hold exactly nine characters, which by count alone would pass. The name
    // must be refused because the word was cut, and the message shows only the nine that were
    // kept.
    EXPECT_EQ(run(h, book(1, "2 3 " + times(grinning, 10))),
              ask_name + long_name + times(grinning, 9));
    EXPECT_EQ(cell(h, 2, 3), "Vacant cots->3");
}

TEST_F(Register, NameWithAControlCharacterIsNeverStored)
{
    // Four steps try the ways a name can come in: as the second of two guests, as the only guest,
    // then, after a plain booking of Hxl, as the new name in a rename, this time with DEL in place
    // of the arrow key.
    run_all({book(2, "2 2 Ann Hal" + left_arrow + "x"), book(1, "2 3 Hal" + left_arrow + "x"),
             book(1, "2 4 Hxl"), rename(2, "4 Hxl Hal\x7F")});
    // Ann's own name was fine, but she was booked together with the refused one, so both cots of
    // the room stay vacant.
    EXPECT_EQ(cell(h, 2, 2), "Vacant cots->2");
    EXPECT_EQ(cell(h, 2, 3), "Vacant cots->3");
    // The refused rename left Hxl in place, so the guest is still found by that name.
    EXPECT_EQ(run(h, cancel(2, "4 Hxl")), ask_rms + ask_delete + "\nrecord deleted : Hxl");
}

}  // namespace
