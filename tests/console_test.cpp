// In-process tests of the console over a platform made of strings: words,
// numbers and answers, characters and controls, the output block, and the
// end and failure of either stream.

#include "console.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fake_platform.h"

namespace {

// How a read met the end of the input: "failed", "ended", or "read on".
template <class Read>
std::string how_it_ends(Read read)
{
    if (read()) {
        return "read on";
    }
    EXPECT_TRUE(console::closed());
    return console::failed() ? "failed" : "ended";
}

// The next word, which there must be.
console::word next()
{
    const std::optional<console::word> w = console::read_word();
    EXPECT_TRUE(w.has_value()) << "no word to read";
    return w.value_or(console::word{});
}

struct NumberCase {
    const char* typed;
    bool valid;
    int value;
};

class Number : public ::testing::TestWithParam<NumberCase> {};

TEST_P(Number, IsAWholeSigned32BitDecimal)
{
    console::word w;
    w.size = std::string_view(GetParam().typed).copy(w.bytes, console::kept_length);
    const auto n = console::to_number(w);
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

TEST(ConsoleText, CountsEveryByteThatStartsNoCharacterAsOne)
{
    EXPECT_EQ(console::characters("\xE4\xB8\xC3\xA9"), 3U);  // E4, B8, é
    EXPECT_EQ(console::characters("Ann\xC2"), 4U);
    EXPECT_EQ(console::characters("\xC2"
                                  "A"),
              2U);
    EXPECT_EQ(console::characters("\xEA\xB0\x80\xEA\xB0\x80"), 2U);
}

TEST(ConsoleText, ControlsAreC0DelAndC1Only)
{
    struct ControlCase {
        const char* what;
        std::string text;
        bool control;
    };
    const ControlCase cases[] = {
        {"a zero byte", std::string("A\0B", 3), true},
        {"the last C0 control", "\x1F", true},
        {"DEL", "\x7F", true},
        {"the first C1 control", "\xC2\x80", true},
        {"the last C1 control", "\xC2\x9F", true},
        {"blank", " ", false},
        {"tilde", "~", false},
        {"no-break space", "\xC2\xA0", false},
        {"inverted exclamation mark", "\xC2\xA1", false},
        {"pound sign, degree sign, guillemet", "\xC2\xA3\xC2\xB0\xC2\xBB", false},
        {"inverted question mark", "\xC2\xBF", false},
        {"a lone C2 at the end", "Ann\xC2", false},
        {"a lone C2 before a letter",
         "\xC2"
         "A",
         false},
        {"a Windows-1252 byte 0x9B", "\x9B", false},
        {"a Windows-1252 byte 0x80 (the euro sign)", "\x80", false},
    };
    for (const ControlCase& t : cases) {
        SCOPED_TRACE(t.what);
        EXPECT_EQ(console::has_control(t.text), t.control);
    }
}

TEST(ConsoleWord, LongWordIsKeptByItsFirst36AndReadThrough)
{
    fake::start(std::string(1000, '7') + " next");
    const console::word w = next();
    EXPECT_EQ(w.text(), std::string(36, '7'));
    EXPECT_TRUE(w.cut);
    EXPECT_FALSE(console::to_number(w).has_value());
    EXPECT_EQ(next().text(), "next");
}

TEST(ConsoleWord, ANumberMayHave36CharactersButNot37)
{
    fake::start(std::string(35, '0') + "7 " + std::string(36, '0') + "7");
    EXPECT_EQ(console::to_number(next()), 7);
    EXPECT_FALSE(console::to_number(next()).has_value());
}

// A zero byte is no white space: it stays in the word, as a control, at
// its start too.
TEST(ConsoleWord, WordsAreSplitOnAnyWhiteSpaceOnly)
{
    fake::start(std::string(" \t\r\n\v\fab\0cd\n\x1C \0ef", 17));
    EXPECT_EQ(next().text(), std::string("ab\0cd", 5));
    EXPECT_EQ(next().text(), "\x1C");
    EXPECT_EQ(next().text(), std::string("\0ef", 3));
    EXPECT_EQ(how_it_ends(console::read_word), "ended");
}

TEST(ConsoleWord, LastWordClosedByTheEndOfInputIsAWord)
{
    fake::start("  Ann");
    EXPECT_EQ(next().text(), "Ann");
    EXPECT_EQ(how_it_ends(console::read_word), "ended");
}

TEST(ConsoleAnswer, TakesOneCharacterAndLeavesTheRest)
{
    fake::start("\n  yes");
    EXPECT_EQ(console::read_answer(), 'y');
    EXPECT_EQ(next().text(), "es");
}

TEST(ConsoleAnswer, EndOfInputIsReportedAsNoFailure)
{
    fake::start(" \n\t");
    EXPECT_EQ(how_it_ends(console::read_answer), "ended");
}

// ------------------------------------------------ console over a platform --

TEST(Console, ReadsEachPieceAsItComesToTheEnd)
{
    fake::start("Ann B");
    fake::reads.push_back({"o"});
    EXPECT_EQ(next().text(), "Ann");
    EXPECT_EQ(next().text(), "Bo");
    EXPECT_EQ(how_it_ends(console::read_answer), "ended");
}

// A terminal reports the end of input (Ctrl-D) once, and then reads on.
TEST(Console, TheEndOfInputStaysMetThoughMoreComes)
{
    fake::start("Ann");
    fake::reads.push_back({""});
    fake::reads.push_back({" Bob y"});
    EXPECT_EQ(next().text(), "Ann");
    EXPECT_EQ(how_it_ends(console::read_word), "ended");
    EXPECT_EQ(how_it_ends(console::read_answer), "ended");
    EXPECT_EQ(fake::reads_done, 2U);
}

TEST(Console, WritesOutWhatWasPutJustBeforeEachReadAndOnlyThen)
{
    fake::start("Ann Bob ");
    console::put("1");
    EXPECT_EQ(next().text(), "Ann");  // a read: nothing was read yet
    console::put("2");
    EXPECT_EQ(next().text(), "Bob");  // read with Ann, and the blank after
    console::put("3");
    EXPECT_EQ(how_it_ends(console::read_word), "ended");  // a read, which meets the end
    EXPECT_EQ(fake::writes, (std::vector<std::string>{"1", "23"}));
    EXPECT_EQ(fake::written_at_read, (std::vector<std::size_t>{1, 3}));
}

TEST(Console, ReadThatFailsFailsTheConsoleAndEveryReadAfterIt)
{
    fake::start("Ann Bo");
    fake::reads.push_back({"", true});
    fake::reads.push_back({"b Cy"});
    EXPECT_EQ(next().text(), "Ann");
    // The failed read cut Bob: not even Bo is taken.
    EXPECT_EQ(how_it_ends(console::read_word), "failed");
    EXPECT_EQ(how_it_ends(console::read_answer), "failed");
    EXPECT_EQ(fake::reads_done, 2U);
}

TEST(Console, FailedWriteEndsTheNextReadAndNothingMoreIsReadOrWritten)
{
    // Output that fails at a full block, before a word that has been read
    // already; and output that fails at the write just before a read.
    for (const bool words_read : {true, false}) {
        SCOPED_TRACE(words_read ? "failed before the read" : "fails before the read");
        fake::start(words_read ? "Ann Bob " : "");
        if (words_read) {
            EXPECT_EQ(next().text(), "Ann");  // reads Bob too
            fake::failing_write = 0;
            console::put(std::string(console::output_block + 1, 'x'));
        } else {
            fake::reads.push_back({"Ann Bob "});
            fake::failing_write = 0;
            console::put("\nEnter name 1 : ");
        }
        EXPECT_EQ(how_it_ends(console::read_word), "failed");
        EXPECT_EQ(fake::reads_done, words_read ? 1U : 0U);
        // What comes after the lost text never goes out.
        console::put("\nEnter the room number : ");
        console::flush();
        EXPECT_EQ(fake::writes, std::vector<std::string>{""});
    }
}

TEST(Console, WritesEveryPieceInOrderInWholeBlocks)
{
    fake::start();
    std::string expected;
    // Pieces of every length up to three blocks, and numbers in between,
    // so that pieces end, start and straddle blocks at every offset.
    for (int n = 1; expected.size() < 5 * console::output_block; n = n * 7 % 100'003) {
        const std::string piece(static_cast<std::size_t>(n), static_cast<char>('a' + n % 26));
        console::put(piece);
        console::put_number(-n);
        expected += piece + std::to_string(-n);
    }
    console::flush();
    ASSERT_GT(fake::writes.size(), 5U);
    for (std::size_t w = 0; w + 1 < fake::writes.size(); ++w) {
        ASSERT_EQ(fake::writes[w].size(), console::output_block);
    }
    EXPECT_EQ(fake::written(), expected);
    EXPECT_FALSE(console::failed());
}

TEST(Console, NumbersAtTheLimitsAreWrittenWhole)
{
    fake::start();
    for (const int n : {0, 7, -7, 2147483647, -2147483647 - 1}) {
        console::put_number(n);
        console::put(" ");
    }
    console::flush();
    EXPECT_EQ(fake::written(), "0 7 -7 2147483647 -2147483648 ");
}

// A byte order mark only at the very start of the input is skipped, how
// ever the reads cut it.
TEST(Console, ByteOrderMarkAtTheStartIsSkipped)
{
    struct MarkCase {
        const char* what;
        std::string typed;
        std::size_t read_size;
        std::vector<std::string> words;
    };
    const std::string mark = "\xEF\xBB\xBF";
    const MarkCase cases[] = {
        {"in one read", mark + "1 Ann", 64, {"1", "Ann"}},
        {"a byte a read", mark + "1 Ann", 1, {"1", "Ann"}},
        {"two bytes a read", mark + "1", 2, {"1"}},
        {"alone", mark, 64, {}},
        {"alone, a byte a read", mark, 1, {}},
        {"then white space", mark + " \n4", 3, {"4"}},
        {"later, an ordinary character", "1 " + mark + "Ann", 64, {"1", mark + "Ann"}},
        {"twice, the second stays", mark + mark + "1", 1, {mark + "1"}},
        {"cut short by other bytes",
         "\xEF\xBB"
         "1",
         1,
         {"\xEF\xBB"
          "1"}},
        {"cut short by the end", "\xEF\xBB", 1, {"\xEF\xBB"}},
        {"no mark, only sorting above it",
         "\xFF"
         "1 4",
         64,
         {"\xFF"
          "1",
          "4"}},
    };
    for (const MarkCase& t : cases) {
        SCOPED_TRACE(t.what);
        fake::start(t.typed, t.read_size);
        for (const std::string& w : t.words) {
            EXPECT_EQ(next().text(), w);
        }
        EXPECT_EQ(how_it_ends(console::read_word), "ended");
    }
}

// While what came cannot begin a mark, nothing more is read for one: a first
// answer of two bytes at a terminal is acted on without waiting for a third.
TEST(Console, StartThatCannotBeginTheMarkIsTakenAsItComes)
{
    for (const std::string first : {"\xF0\n", "\xFF\n", "\xEF\n"}) {
        SCOPED_TRACE(first);
        fake::start(first);
        fake::reads.push_back({"4"});
        EXPECT_EQ(next().text(), first.substr(0, 1));
        EXPECT_EQ(fake::written_at_read.size(), 1U);
    }
}

// After a first read of one byte that may begin a mark, the read that looks
// for the rest is given only the room left in the input block.
TEST(Console, EachReadIsGivenOnlyTheRoomLeftInTheInputBlock)
{
    const std::size_t block = console::input_block;
    fake::start("\xEF");
    fake::reads.push_back({std::string(2 * block, '7')});
    EXPECT_EQ(next().text(), "\xEF" + std::string(console::kept_length - 1, '7'));
    EXPECT_EQ(fake::read_room, (std::vector<std::size_t>{block, block - 1, block, block, block}));
}

}  // namespace
