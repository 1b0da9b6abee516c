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

using console::outcome;

// How a read met the end of the input: "failed", "ended", or "read on".
template <class Read>
std::string how_it_ends(Read read)
{
    if (read().is != outcome::ended) {
        return "read on";
    }
    EXPECT_TRUE(console::closed());
    return console::finish() ? "ended" : "failed";
}

// The next word, which there must be.
console::word next()
{
    const console::answer<console::word> w = console::read_word();
    EXPECT_EQ(w.is, outcome::read) << "no word to read";
    return w.is == outcome::read ? w.value : console::word{};
}

// What was put, in one piece.
std::string put_out()
{
    console::flush();
    return fake::written();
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
    ::testing::Values(NumberCase{"7", true, 7}, NumberCase{"+7", true, 7},
                      NumberCase{"-7", true, -7}, NumberCase{"-0", true, 0},
                      NumberCase{"007", true, 7}, NumberCase{"2147483647", true, 2147483647},
                      NumberCase{"-2147483648", true, -2147483647 - 1},
                      NumberCase{"2147483648", false, 0}, NumberCase{"-2147483649", false, 0},
                      NumberCase{"99999999999999999999", false, 0}, NumberCase{"", false, 0},
                      NumberCase{"+", false, 0}, NumberCase{"-", false, 0},
                      NumberCase{"+-1", false, 0}, NumberCase{"--1", false, 0},
                      NumberCase{"3.5", false, 0}, NumberCase{"0x3", false, 0},
                      NumberCase{"12abc", false, 0}, NumberCase{"abc", false, 0},
                      // Punctuation is no sign, not even the characters just before '-'.
                      NumberCase{"#1", false, 0}, NumberCase{"!4", false, 0},
                      NumberCase{"*2", false, 0}, NumberCase{",5", false, 0}));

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
    const console::answer<char> a = console::read_answer();
    ASSERT_EQ(a.is, outcome::read);
    EXPECT_EQ(a.value, 'y');
    EXPECT_EQ(next().text(), "es");
}

TEST(ConsoleAnswer, EndOfInputIsReportedAsNoFailure)
{
    fake::start(" \n\t");
    EXPECT_EQ(how_it_ends(console::read_answer), "ended");
}

// A refusal, which was shown back, is told from the end of the input: a
// caller that asks again after each refusal stops when the input does.
TEST(ConsoleNumber, RefusalIsToldFromTheEnd)
{
    fake::start("x 5 y");
    std::vector<outcome> seen;
    int value = 0;
    for (int reads = 0; reads < 5; ++reads) {
        const console::answer<int> n = console::read_number();
        seen.push_back(n.is);
        if (n.is == outcome::read) {
            value = n.value;
        }
    }
    EXPECT_EQ(seen, (std::vector<outcome>{outcome::refused, outcome::read, outcome::refused,
                                          outcome::ended, outcome::ended}));
    EXPECT_EQ(value, 5);
    EXPECT_EQ(put_out(), "\ninvalid number : x\ninvalid number : y");

    fake::start("x y");
    int tries = 0;
    while (tries < 10 && console::read_number().is == outcome::refused) {
        ++tries;
    }
    EXPECT_EQ(tries, 2);
}

// A word that begins with a zero byte is a word, and the input goes on.
TEST(ConsoleWord, ZeroByteFirstLeavesTheConsoleOpen)
{
    fake::start(std::string("\0abc \0 y", 8));
    EXPECT_EQ(next().text(), std::string("\0abc", 4));
    EXPECT_FALSE(console::closed());
    const console::answer<char> zero = console::read_answer();
    ASSERT_EQ(zero.is, outcome::read);
    EXPECT_EQ(zero.value, '\0');
    EXPECT_FALSE(console::closed());
    EXPECT_EQ(next().text(), "y");
}

// Typed text is shown back with every byte that a terminal, in UTF-8 or in
// an 8-bit code, would act on in cat -v's notation.
TEST(ConsoleEcho, ControlsAndLoneC1BytesAreShownInCatVNotation)
{
    struct EchoCase {
        const char* what;
        std::string typed;
        std::string shown;
    };
    const EchoCase cases[] = {
        {"ESC, DEL and a zero byte", std::string("a\x1B\x7F\0", 4), "a^[^?^@"},
        {"U+009B, CSI in UTF-8", "Ann\xC2\x9B", "AnnM-^["},
        {"a lone 9B, CSI to an 8-bit terminal",
         "Ann\x9B"
         "2J",
         "AnnM-^[2J"},
        {"the first and last lone C1 bytes",
         "\x80"
         "a\x9F",
         "M-^@aM-^_"},
        {"a lone A0 is no control", "\xA0", "\xA0"},
        {"9B inside a character stays (s acute)", "\xC5\x9B", "\xC5\x9B"},
        {"82 inside the euro sign stays", "\xE2\x82\xAC", "\xE2\x82\xAC"},
        {"a cut euro sign: its lone 82 is shown", "\xE2\x82", "\xE2M-^B"},
        {"a lone lead byte last", "Ann\xC2", "Ann\xC2"},
    };
    for (const EchoCase& t : cases) {
        SCOPED_TRACE(t.what);
        fake::start();
        console::put_escaped(t.typed);
        EXPECT_EQ(put_out(), t.shown);
    }
}

// Text that ends inside a character is decoded to its end and no further,
// whatever bytes follow it in memory.
TEST(ConsoleEcho, TextEndingInsideACharacterStopsAtItsEnd)
{
    const std::string_view memory = "Ann\xC2\x9B\xE2\x82\xAC";
    fake::start();
    console::put_escaped(memory.substr(0, 4));
    console::put(" ");
    console::put_escaped(memory.substr(5, 2));
    EXPECT_EQ(put_out(), "Ann\xC2 \xE2M-^B");
}

// At the end the console says, once, which stream failed first.
TEST(Console, FinishReportsTheFirstFailureOnce)
{
    struct FailureCase {
        const char* what;
        bool read_fails;
        bool write_fails;
        std::vector<std::string> reports;
    };
    const FailureCase cases[] = {
        {"nothing fails", false, false, {}},
        {"a read fails", true, false, {fake::read_failure}},
        {"a write fails", false, true, {fake::write_failure}},
        {"a read fails, then the last write", true, true, {fake::read_failure}},
    };
    for (const FailureCase& t : cases) {
        SCOPED_TRACE(t.what);
        fake::start("Ann");
        if (t.read_fails) {
            fake::reads.back().fails = true;
        }
        console::put("\nEnter name 1 : ");
        const outcome read = console::read_word().is;
        EXPECT_EQ(read, t.read_fails ? outcome::ended : outcome::read);
        if (t.write_fails) {
            fake::failing_write = static_cast<int>(fake::writes.size());
        }
        console::put("\nDo you want to continue(Y / N) ");
        const bool good = !t.read_fails && !t.write_fails;
        EXPECT_EQ(console::finish(), good);
        EXPECT_EQ(console::finish(), good);
        EXPECT_EQ(fake::reports, t.reports);
    }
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
    EXPECT_TRUE(console::finish());
    EXPECT_EQ(fake::reports, std::vector<std::string>{});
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
