// In-process tests of the register, driven through its console dialogue.

#include "hostel.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "console.h"

namespace {

// One call of an operation on the register, with what the user types for it.
struct Step {
    enum Kind { book, cancel, rename, table } kind;
    int arg;  // people for a booking, the floor for a cancellation or a rename
    std::string typed;
};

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

// Points the console streams at strings for the life of the object.
class Console {
public:
    explicit Console(const std::string& typed) : in_(typed)
    {
        old_in_ = std::cin.rdbuf(in_.rdbuf());
        old_out_ = std::cout.rdbuf(out_.rdbuf());
    }
    ~Console()
    {
        std::cin.rdbuf(old_in_);
        std::cout.rdbuf(old_out_);
    }
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    std::string printed() const
    {
        return out_.str();
    }
    std::string unread()
    {
        return {std::istreambuf_iterator<char>(in_), {}};
    }

private:
    std::istringstream in_;
    std::ostringstream out_;
    std::streambuf* old_in_;
    std::streambuf* old_out_;
};

// Runs one step and returns what it printed.
std::string run(hostel& h, const Step& step)
{
    Console console(step.typed);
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
    return console.printed();
}

std::string table(hostel& h)
{
    return run(h, {Step::table, 0, ""});
}

// What the table shows for one room: "Vacant cots->N" or "Present".
std::string cell(hostel& h, int floor, int room)
{
    const std::string text = table(h);
    const std::string label = "room no : " + std::to_string(room) + "->";
    // Row `room` holds the label once per floor, floor 1 first.
    std::size_t at = std::string::npos;
    for (int f = 1; f <= floor; ++f) {
        at = text.find(label, at == std::string::npos ? 0 : at + 1);
    }
    if (at == std::string::npos) {
        return "(no such cell)";
    }
    const std::size_t begin = at + label.size();
    // A cell ends where the next column's tab, or the row's bar or end, begins.
    std::string shown = text.substr(begin, text.find_first_of("\t|\n", begin) - begin);
    while (!shown.empty() && shown.back() == ' ') {
        shown.pop_back();
    }
    return shown;
}

// Names a parameterised case after its `name` field.
template <class Case>
std::string case_name(const ::testing::TestParamInfo<Case>& p)
{
    return p.param.name;
}

class Register : public ::testing::Test {
protected:
    void SetUp() override
    {
        h.create();
    }
    void run_all(const std::vector<Step>& steps)
    {
        for (const Step& s : steps) {
            run(h, s);
        }
    }
    hostel h;
};

// ---------------------------------------------------------------- table --

TEST_F(Register, FreshTableShowsEveryRoomsCots)
{
    const std::string dashes(96, '-');
    std::string expected =
        dashes + "\n | Floor number : 1 \t\t| Floor number : 2 \t\t| Floor number : 3 \t\t|\n" +
        dashes + "\n ";
    const char* cots = "123232331";
    for (int r = 1; r <= 9; ++r) {
        std::string vacant = std::to_string(r);
        vacant += "->Vacant cots->";
        vacant += cots[r - 1];
        expected += "| room no : ";
        expected += vacant;
        expected += "\t | room no : ";
        expected += vacant;
        expected += "\t | room no : ";
        expected += vacant;
        expected += "|  \n " + dashes + "\n ";
    }
    EXPECT_EQ(table(h), expected);
}

TEST_F(Register, FullRoomsShowPresentInEachColumnsOwnLayout)
{
    run_all({book(1, "1 1 Ann"), book(1, "2 1 Bob"), book(1, "3 1 Cy")});
    const std::string text = table(h);
    EXPECT_NE(text.find("\n | room no : 1->Present  \t | room no : 1->Present "
                        "\t | room no : 1->Present  |  \n "),
              std::string::npos)
        << text;
}

struct CellCase {
    const char* name;
    std::vector<Step> steps;
    int floor, room;
    const char* shown;
};

class TableCell : public Register, public ::testing::WithParamInterface<CellCase> {};

TEST_P(TableCell, ShowsVacantCotsUntilTheRoomIsFull)
{
    run_all(GetParam().steps);
    EXPECT_EQ(cell(h, GetParam().floor, GetParam().room), GetParam().shown);
}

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
    const char* name;
    std::vector<Step> before;  // run first, their output ignored
    Step step;
    std::string printed;  // exactly what `step` prints
};

class Dialogue : public Register, public ::testing::WithParamInterface<DialogueCase> {};

TEST_P(Dialogue, PrintsExactly)
{
    run_all(GetParam().before);
    EXPECT_EQ(run(h, GetParam().step), GetParam().printed);
}

const std::string ask_floor = "\nEnter the floor number : ";
const std::string ask_room = "\nEnter the room number : ";
const std::string vacant = "\nroom is vacant you can apply for room";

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
        DialogueCase{"LongNameIsShownByItsFirst32",
                     {},
                     book(1, "1 1 " + std::string(40, 'x')),
                     ask_floor + ask_room + vacant + "\nEnter name 1 : " +
                         "\nname too long (at most 9 characters) : " + std::string(32, 'x')}),
    case_name<DialogueCase>);

TEST_F(Register, RefusedNameStoresNoneOfTheBooking)
{
    run(h, book(3, "1 3 Ann Bob Maximilian"));
    EXPECT_EQ(cell(h, 1, 3), "Vacant cots->3");
    // Ann was never booked, so she cannot be cancelled.
    EXPECT_EQ(run(h, cancel(1, "3 Ann")),
              " Enter the room no :  Enter the name to be delete :"
              "\nrecord not present ");
}

TEST_F(Register, NothingIsStoredWhenTheInputEndsMidBooking)
{
    EXPECT_THROW(run(h, book(2, "1 2 Ann")), console::input_closed);
    EXPECT_EQ(cell(h, 1, 2), "Vacant cots->2");
}

// -------------------------------------------------------- cancellation --

const std::string ask_rms = " Enter the room no : ";
const std::string ask_delete = " Enter the name to be delete :";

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

TEST_F(Register, BookingFillsTheFreeSlotsAroundAGuestWhoStays)
{
    run_all(
        {book(3, "3 5 Ann Bob Cy"), cancel(3, "5 Ann"), cancel(3, "5 Cy"), book(2, "3 5 Dee Eve")});
    EXPECT_EQ(cell(h, 3, 5), "Present");
    for (const char* guest : {"Bob", "Dee", "Eve"}) {
        EXPECT_EQ(run(h, cancel(3, std::string("5 ") + guest)),
                  ask_rms + ask_delete + "\nrecord deleted : " + guest);
    }
}

TEST_F(Register, SharedNameCancelsTheLowerSlotFirst)
{
    run_all({book(3, "2 7 Ann Ann Bob")});
    run(h, cancel(2, "7 Ann"));
    // One Ann is left, and then none.
    EXPECT_EQ(run(h, cancel(2, "7 Ann")), ask_rms + ask_delete + "\nrecord deleted : Ann");
    EXPECT_EQ(run(h, cancel(2, "7 Ann")), ask_rms + ask_delete + "\nrecord not present ");
    EXPECT_EQ(cell(h, 2, 7), "Vacant cots->2");
}

TEST_F(Register, FreedSlotIsReusedAndNoGuestIsOverwritten)
{
    run_all({book(3, "1 8 Ann Bob Cy"), cancel(1, "8 Ann"), book(1, "1 8 Dee")});
    EXPECT_EQ(cell(h, 1, 8), "Present");
    for (const char* guest : {"Bob", "Cy", "Dee"}) {
        EXPECT_EQ(run(h, cancel(1, std::string("8 ") + guest)),
                  ask_rms + ask_delete + "\nrecord deleted : " + guest);
    }
    EXPECT_EQ(cell(h, 1, 8), "Vacant cots->3");
}

// --------------------------------------------------------- name change --

const std::string ask_updated = "Enter the name to be updated :";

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
    run_all({book(2, "1 4 Ann Bob"), rename(1, "4 Ann Anna")});
    EXPECT_EQ(cell(h, 1, 4), "Present");
    EXPECT_EQ(run(h, cancel(1, "4 Ann")), ask_rms + ask_delete + "\nrecord not present ");
    EXPECT_EQ(run(h, cancel(1, "4 Anna")), ask_rms + ask_delete + "\nrecord deleted : Anna");
}

TEST_F(Register, RenameOfASharedNameChangesTheLowerSlotOnly)
{
    run_all({book(2, "2 6 Ann Ann"), rename(2, "6 Ann Zoe")});
    EXPECT_EQ(run(h, cancel(2, "6 Ann")), ask_rms + ask_delete + "\nrecord deleted : Ann");
    EXPECT_EQ(run(h, cancel(2, "6 Zoe")), ask_rms + ask_delete + "\nrecord deleted : Zoe");
}

TEST_F(Register, RefusedNewNameKeepsTheOldOne)
{
    run_all({book(1, "2 6 Ann"), rename(2, "6 Ann Anastasiaa")});
    EXPECT_EQ(run(h, cancel(2, "6 Ann")), ask_rms + ask_delete + "\nrecord deleted : Ann");
}

TEST_F(Register, NothingChangesWhenTheInputEndsBeforeTheNewName)
{
    run(h, book(1, "2 6 Ann"));
    EXPECT_THROW(run(h, rename(2, "6 Ann")), console::input_closed);
    EXPECT_EQ(run(h, cancel(2, "6 Ann")), ask_rms + ask_delete + "\nrecord deleted : Ann");
}

// ------------------------------------------------ what the desk sees --

const std::string control_name =
    "\nname refused, it holds control characters (arrow keys cannot edit a name) : ";
const std::string long_name = "\nname too long (at most 9 characters) : ";
const std::string long_letters =
    "\nname too long (9 places at most; accented and non-Latin letters take two or more) : ";
const std::string ask_name = ask_floor + ask_room + vacant + "\nEnter name 1 : ";
const std::string e_acute = "\xC3\xA9";         // é: two bytes
const std::string chinese_li = "\xE6\x9D\x8E";  // 李: three bytes
const std::string left_arrow = "\x1B[D";        // what the Left key types
const std::string a_times_twenty(20, 'a');

std::string times(const std::string& text, int n)
{
    std::string all;
    for (int i = 0; i < n; ++i) {
        all += text;
    }
    return all;
}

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
        DialogueCase{"AccentedNameOfTenBytes",
                     {},
                     book(1, "1 1 Fran\xC3\xA7oise"),
                     ask_name + long_letters + "Fran\xC3\xA7oise"},
        DialogueCase{"CyrillicNameOfTenBytes",
                     {},
                     book(1, "1 1 \xD0\x9C\xD0\xB0\xD1\x80\xD0\xB8\xD1\x8F"),
                     ask_name + long_letters + "\xD0\x9C\xD0\xB0\xD1\x80\xD0\xB8\xD1\x8F"},
        DialogueCase{
            "AccentedNameOfNineBytesIsTaken", {}, book(1, "1 1 Fran\xC3\xA7ois"), ask_name},
        DialogueCase{"AsciiNameOfTenBytes",
                     {},
                     book(1, "1 1 Bartholome"),
                     ask_name + long_name + "Bartholome"},
        // 20 two-byte letters: the first 32 bytes are 16 whole letters.
        DialogueCase{"WordOfTwoByteLettersCutBetweenThem",
                     {},
                     book(1, times(e_acute, 20)),
                     ask_floor + "\ninvalid number : " + times(e_acute, 16)},
        // One more byte in front: the 32nd byte starts a letter the cut
        // goes through, and the text shown ends before it.
        DialogueCase{"WordOfTwoByteLettersCutInsideOne",
                     {},
                     book(1, "1 1 a" + times(e_acute, 20)),
                     ask_name + long_letters + "a" + times(e_acute, 15)},
        DialogueCase{"WordOfThreeByteLettersCutInsideOne",
                     {},
                     book(1, times(chinese_li, 11)),
                     ask_floor + "\ninvalid number : " + times(chinese_li, 10)},
        DialogueCase{"AsciiWordIsCutAt32",
                     {},
                     book(1, a_times_twenty + a_times_twenty),
                     ask_floor + "\ninvalid number : " + std::string(32, 'a')}),
    case_name<DialogueCase>);

TEST_F(Register, NameWithAControlCharacterIsNeverStored)
{
    run_all({book(2, "2 2 Ann Hal" + left_arrow + "x"), book(1, "2 3 Hal" + left_arrow + "x"),
             book(1, "2 4 Hxl"), rename(2, "4 Hxl Hal\x7F")});
    EXPECT_EQ(cell(h, 2, 2), "Vacant cots->2");
    EXPECT_EQ(cell(h, 2, 3), "Vacant cots->3");
    EXPECT_EQ(run(h, cancel(2, "4 Hxl")), ask_rms + ask_delete + "\nrecord deleted : Hxl");
}

// ------------------------------------------------------------- console --

struct NumberCase {
    const char* typed;
    bool valid;
    int value;
};

class Number : public ::testing::TestWithParam<NumberCase> {};

TEST_P(Number, IsAWholeSigned32BitDecimal)
{
    const auto n = console::to_number({GetParam().typed, false});
    ASSERT_EQ(n.has_value(), GetParam().valid);
    if (n) {
        EXPECT_EQ(*n, GetParam().value);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Words, Number,
    ::testing::Values(
        NumberCase{"7", true, 7}, NumberCase{"+7", true, 7}, NumberCase{"-7", true, -7},
        NumberCase{"007", true, 7}, NumberCase{"2147483647", true, 2147483647},
        NumberCase{"-2147483648", true, -2147483647 - 1}, NumberCase{"2147483648", false, 0},
        NumberCase{"-2147483649", false, 0}, NumberCase{"99999999999999999999", false, 0},
        NumberCase{"", false, 0}, NumberCase{"+", false, 0}, NumberCase{"-", false, 0},
        NumberCase{"+-1", false, 0}, NumberCase{"--1", false, 0}, NumberCase{"3.5", false, 0},
        NumberCase{"0x3", false, 0}, NumberCase{"12abc", false, 0}, NumberCase{"abc", false, 0},
        // Punctuation is no sign, not even the characters just before '-'.
        NumberCase{"#1", false, 0}, NumberCase{"!4", false, 0}, NumberCase{"*2", false, 0},
        NumberCase{",5", false, 0}));

TEST(ConsoleWord, LongWordIsKeptByItsFirst32AndReadThrough)
{
    Console c(std::string(1000, '7') + " next");
    const console::word w = console::read_word();
    EXPECT_EQ(w.text, std::string(32, '7'));
    EXPECT_TRUE(w.cut);
    EXPECT_FALSE(console::to_number(w).has_value());
    EXPECT_EQ(console::read_word().text, "next");
}

TEST(ConsoleWord, ANumberMayHave32CharactersButNot33)
{
    Console c(std::string(31, '0') + "7 " + std::string(32, '0') + "7");
    EXPECT_EQ(console::to_number(console::read_word()), 7);
    EXPECT_FALSE(console::to_number(console::read_word()).has_value());
}

TEST(ConsoleWord, WordsAreSplitOnAnyWhiteSpaceAndZeroBytes)
{
    Console c(std::string(" \t\r\n\v\fab\0cd\n", 12));
    EXPECT_EQ(console::read_word().text, "ab");
    EXPECT_EQ(console::read_word().text, "cd");
    EXPECT_THROW(console::read_word(), console::input_closed);
}

TEST(ConsoleWord, LastWordClosedByTheEndOfInputIsAWord)
{
    Console c("  Ann");
    EXPECT_EQ(console::read_word().text, "Ann");
    EXPECT_THROW(console::read_word(), console::input_closed);
}

TEST(ConsoleAnswer, TakesOneCharacterAndLeavesTheRest)
{
    Console c("\n  yes");
    EXPECT_EQ(console::read_answer(), 'y');
    EXPECT_EQ(c.unread(), "es");
}

// How a read met the end of the input: "failed", "ended", or "read on".
template <class Read>
std::string how_it_ends(Read read)
{
    try {
        read();
    } catch (const console::input_closed& closed) {
        return closed.failed ? "failed" : "ended";
    }
    return "read on";
}

TEST(ConsoleAnswer, EndOfInputIsReportedAsNoFailure)
{
    Console c(" \n\t");
    EXPECT_EQ(how_it_ends(console::read_answer), "ended");
}

// ------------------------------------------------------- console output --

// Takes `room` bytes, then no more, as a full disk does; or throws on the
// first byte it cannot take.
class ShortOutput : public std::streambuf {
public:
    ShortOutput(std::size_t room, bool throws) : kept_(room, '\0'), throws_(throws)
    {
        setp(kept_.data(), kept_.data() + kept_.size());
    }
    [[nodiscard]] std::string taken() const
    {
        return {pbase(), pptr()};
    }

protected:
    int_type overflow(int_type /*c*/) override
    {
        if (throws_) {
            throw std::ios_base::failure("write error");
        }
        return traits_type::eof();
    }

private:
    std::string kept_;
    bool throws_;
};

TEST(ConsolePut, ShortOrRefusedWriteMarksTheStreamFailed)
{
    struct PutCase {
        const char* what;
        std::size_t room;    // what the buffer takes
        std::string taken;   // what it has taken after the write
        bool throws;         // the buffer throws once it is full
        bool failed_before;  // std::cout had failed before the write
        bool good_after;
    };
    const std::string text = " Enter the room no : ";
    const PutCase cases[] = {
        {"room for all", 64, text, false, false, true},
        {"room for exactly all", text.size(), text, false, false, true},
        {"short write", 6, text.substr(0, 6), false, false, false},
        {"buffer throws", 6, text.substr(0, 6), true, false, false},
        // As with operator<<, nothing goes out once the stream has failed.
        {"failed before", 64, "", false, true, false},
    };
    for (const PutCase& c : cases) {
        SCOPED_TRACE(c.what);
        ShortOutput out(c.room, c.throws);
        std::streambuf* const old = std::cout.rdbuf(&out);
        if (c.failed_before) {
            std::cout.setstate(std::ios_base::badbit);
        }
        console::put(text);
        const bool good = std::cout.good();
        std::cout.rdbuf(old);  // and the stream is good again
        EXPECT_EQ(out.taken(), c.taken);
        EXPECT_EQ(good, c.good_after);
    }
}

// ---------------------------------------------- the standard streams --

// A pipe; both ends are closed with it.
class Pipe {
public:
    Pipe()
    {
        int ends[2];
        if (pipe(ends) != 0) {
            throw std::runtime_error("pipe");
        }
        read_end = ends[0];
        write_end = ends[1];
    }
    ~Pipe()
    {
        close(read_end);
        close_writing();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    void write(std::string_view text) const
    {
        ASSERT_EQ(::write(write_end, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    void close_writing()
    {
        if (write_end >= 0) {
            close(write_end);
            write_end = -1;
        }
    }
    // What is left in the pipe, once it has no writer.
    [[nodiscard]] std::string left() const
    {
        std::string text;
        char block[4096];
        for (ssize_t got; (got = read(read_end, block, sizeof block)) > 0;) {
            text.append(block, static_cast<std::size_t>(got));
        }
        return text;
    }

    int read_end;
    int write_end;
};

// Records what std::cout holds each time it is flushed.
class Flushes : public std::stringbuf {
public:
    std::vector<std::string> seen;

protected:
    int sync() override
    {
        seen.push_back(str());
        return 0;
    }
};

// While it lives, std::cin reads descriptor `fd` through the program's own
// input buffer, and std::cout writes into `out`.
class FromDescriptor {
public:
    FromDescriptor(int fd, std::streambuf* out)
        : in_(fd, std::cout), old_in_(std::cin.rdbuf(&in_)), old_out_(std::cout.rdbuf(out))
    {
    }
    ~FromDescriptor()
    {
        std::cin.rdbuf(old_in_);
        std::cout.rdbuf(old_out_);
    }
    FromDescriptor(const FromDescriptor&) = delete;
    FromDescriptor& operator=(const FromDescriptor&) = delete;

private:
    console::input_buffer in_;
    std::streambuf* old_in_;
    std::streambuf* old_out_;
};

// A file that vanishes with the object; what has been written to it.
class TempFile {
public:
    TempFile() : file_(std::tmpfile()) {}
    ~TempFile()
    {
        std::fclose(file_);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    [[nodiscard]] int fd() const
    {
        return fileno(file_);
    }
    [[nodiscard]] std::string written() const
    {
        std::string text;
        char block[4096];
        off_t at = 0;
        for (ssize_t got; (got = pread(fd(), block, sizeof block, at)) > 0; at += got) {
            text.append(block, static_cast<std::size_t>(got));
        }
        return text;
    }

private:
    std::FILE* file_;
};

TEST(InputBuffer, ReadsAPipeToItsEnd)
{
    Pipe p;
    p.write("Ann B");
    p.write("o");
    p.close_writing();
    std::stringbuf out;
    FromDescriptor from(p.read_end, &out);
    EXPECT_EQ(console::read_word().text, "Ann");
    EXPECT_EQ(console::read_word().text, "Bo");
    EXPECT_EQ(how_it_ends(console::read_answer), "ended");
}

// A terminal reports the end of input (Ctrl-D) once, and then reads on; a
// file that grows does too.
TEST(InputBuffer, TheEndOfInputStaysMetThoughMoreComes)
{
    TempFile file;
    ASSERT_EQ(write(file.fd(), "Ann", 3), 3);
    ASSERT_EQ(lseek(file.fd(), 0, SEEK_SET), 0);
    std::stringbuf out;
    FromDescriptor from(file.fd(), &out);
    EXPECT_EQ(console::read_word().text, "Ann");
    ASSERT_EQ(pwrite(file.fd(), " Bob y", 6, 3), 6);
    EXPECT_EQ(how_it_ends(console::read_word), "ended");
    EXPECT_EQ(how_it_ends(console::read_answer), "ended");
}

TEST(InputBuffer, FlushesTheOutputJustBeforeEachReadAndOnlyThen)
{
    Pipe p;
    p.write("Ann Bob ");
    p.close_writing();
    Flushes out;
    FromDescriptor from(p.read_end, &out);
    console::put("1");
    EXPECT_EQ(console::read_word().text, "Ann");  // a read: the pipe was not read yet
    console::put("2");
    EXPECT_EQ(console::read_word().text, "Bob");  // read with Ann, and the blank after
    console::put("3");
    EXPECT_EQ(how_it_ends(console::read_word), "ended");  // a read, which meets the end
    EXPECT_EQ(out.seen, (std::vector<std::string>{"1", "123"}));
}

TEST(InputBuffer, ReadThatFailsEndsTheInputAsFailedEveryTime)
{
    struct FailCase {
        const char* what;
        int fd;
    };
    const int directory = open("/", O_RDONLY);  // reading it fails with EISDIR
    const int closed = dup(directory);
    close(closed);  // and now nothing is open there: EBADF
    for (const FailCase& c : {FailCase{"a directory", directory}, FailCase{"closed", closed}}) {
        SCOPED_TRACE(c.what);
        std::stringbuf out;
        FromDescriptor from(c.fd, &out);
        EXPECT_EQ(how_it_ends(console::read_word), "failed");
        EXPECT_EQ(how_it_ends(console::read_answer), "failed");
    }
    close(directory);
}

TEST(InputBuffer, NonBlockingInputIsWaitedFor)
{
    Pipe p;
    ASSERT_EQ(fcntl(p.read_end, F_SETFL, fcntl(p.read_end, F_GETFL) | O_NONBLOCK), 0);
    // The answers come once this thread has had to wait for them, asleep in
    // poll(); or, should it never wait, once it has read.
    std::atomic<bool> done{false};
    const std::string stat = "/proc/self/task/" + std::to_string(gettid()) + "/stat";
    std::thread writer([&] {
        for (std::string line; !done;) {
            std::ifstream(stat) >> line >> line >> line;  // pid, name, state
            if (line == "S") {
                break;
            }
            std::this_thread::yield();
        }
        p.write("Ann ");
        p.close_writing();
    });
    std::stringbuf out;
    {
        FromDescriptor from(p.read_end, &out);
        const std::string how = how_it_ends([] { EXPECT_EQ(console::read_word().text, "Ann"); });
        done = true;
        writer.join();
        EXPECT_EQ(how, "read on");
        EXPECT_EQ(how_it_ends(console::read_word), "ended");
    }
}

TEST(InputBuffer, FailedOutputEndsTheNextReadAndNothingMoreIsRead)
{
    // Output that has failed by the time a word is asked for, though the
    // word has been read already; and output that fails at the flush just
    // before a read.
    for (const bool words_buffered : {true, false}) {
        SCOPED_TRACE(words_buffered ? "failed before the read" : "fails at the flush");
        Pipe p;
        p.write("Ann Bob ");
        const int full = open("/dev/full", O_WRONLY);
        console::output_buffer out(full);
        FromDescriptor from(p.read_end, &out);
        if (words_buffered) {
            std::stringbuf shown;
            std::cout.rdbuf(&shown);
            EXPECT_EQ(console::read_word().text, "Ann");  // reads Bob too
            std::cout.rdbuf(&out);
            std::cout.setstate(std::ios_base::badbit);
        }
        p.write("Cy");
        p.close_writing();
        console::put("\nEnter name 1 : ");
        EXPECT_EQ(how_it_ends(console::read_word), "failed");
        EXPECT_FALSE(std::cout.good());
        EXPECT_EQ(p.left(), words_buffered ? "Cy" : "Ann Bob Cy");
        close(full);
    }
}

// Writes through the program's own output buffer as std::cout, while it lives.
class ToDescriptor {
public:
    explicit ToDescriptor(int fd) : out_(fd), old_(std::cout.rdbuf(&out_)) {}
    ~ToDescriptor()
    {
        std::cout.rdbuf(old_);
    }
    ToDescriptor(const ToDescriptor&) = delete;
    ToDescriptor& operator=(const ToDescriptor&) = delete;

private:
    console::output_buffer out_;
    std::streambuf* old_;
};

TEST(OutputBuffer, WritesEveryPieceInOrderInWholeBlocks)
{
    TempFile file;
    ToDescriptor to(file.fd());
    std::string expected;
    // Pieces of every length up to three blocks, and numbers in between,
    // so that pieces end, start and straddle blocks at every offset.
    for (std::size_t n = 1; expected.size() < 5 * console::output_block; n = n * 7 % 100'003) {
        const std::string piece(n, static_cast<char>('a' + n % 26));
        console::put(piece);
        std::cout << n;
        expected += piece + std::to_string(n);
        // Only whole blocks are written until the stream is flushed.
        ASSERT_EQ(file.written().size() % console::output_block, 0U);
        ASSERT_LE(expected.size() - file.written().size(), console::output_block);
    }
    EXPECT_TRUE(std::cout.flush());
    EXPECT_EQ(file.written(), expected);
}

TEST(OutputBuffer, FailedWriteMarksTheStreamBadAndNothingIsWrittenAfterIt)
{
    TempFile file;
    const int fd = open("/dev/full", O_WRONLY);
    {
        ToDescriptor to(fd);
        console::put("\nEnter the floor number : ");
        EXPECT_FALSE(std::cout.flush());
        // The descriptor now leads to a file that takes everything; but what
        // came before was lost, so nothing may come after it.
        ASSERT_EQ(dup2(file.fd(), fd), fd);
        std::cout.clear();
        console::put("\nEnter the room number : ");
        std::cout << 7;
        EXPECT_FALSE(std::cout.flush());
    }
    std::cout.clear();
    EXPECT_EQ(file.written(), "");
    close(fd);
}

}  // namespace
