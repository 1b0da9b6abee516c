// The Windows layer's conversions between UTF-8 and UTF-16: plain
// functions, tested by tables, each in buffers that it must not pass, and
// against the plain conversions of reference_conversions.h.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <string>
#include <string_view>

#include "layer_test.h"  // <windows.h> first, as the layer includes it

namespace {

using namespace layer_test;

// What the conversions hold, shown in a trace.
std::string shown(const win32::utf16_held& held)
{
    return "high " + std::to_string(held.high_surrogate) + ", odd byte " +
           std::to_string(held.odd_byte);
}

// ------------------------------------------ conversions at their limits --

TEST(Conversion, Utf16ToUtf8AtEachLimit)
{
    for (const Both& c : both_ways) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(utf8_of(c.units), c.bytes);
        EXPECT_EQ(reference::utf8(c.units), c.bytes);
    }
}

TEST(Conversion, Utf16leBytesAtEachLimit)
{
    for (const Both& c : both_ways) {
        SCOPED_TRACE(c.what);
        win32::utf16_held held;
        EXPECT_TRUE(units_of(held, utf16le(c.units)) == c.units);
        EXPECT_EQ(held.odd_byte, -1);
    }
}

TEST(Conversion, Utf8ToUtf16AtEachLimit)
{
    for (const Both& c : both_ways) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(utf16_of(c.bytes) == c.units);
        EXPECT_TRUE(reference::utf16(c.bytes) == c.units);
    }
}

// A surrogate without its other half stands for no character; a high half
// last waits for the next piece, and the end makes it U+FFFD.
TEST(Conversion, LoneSurrogateIsAReplacementCharacter)
{
    struct Lone {
        const char* what;
        std::wstring units;
        std::string bytes;
    };
    const Lone cases[] = {
        {"D800, the first high half", L"a\xD800z", "a" + bad + "z"},
        {"DBFF, the last high half", L"a\xDBFFz", "a" + bad + "z"},
        {"DC00, the first low half", L"a\xDC00z", "a" + bad + "z"},
        {"DFFF, the last low half", L"a\xDFFFz", "a" + bad + "z"},
        {"the halves swapped", L"\xDC00\xD83D", bad + bad},
        {"a high half before a pair", L"\xD83D\xD83D\xDC00", bad + "\xF0\x9F\x90\x80"},
        {"a high half before the last high half", L"\xD800\xDBFFz", bad + bad + "z"},
        {"three high halves, then a low one", L"\xD800\xD800\xD800\xDC00",
         bad + bad + "\xF0\x90\x80\x80"},
        {"a high half last", L"z\xDBFF", "z" + bad},
        {"a high half before a line end", L"\xD83D\r\n", bad + "\r\n"},
        // Above the low halves, as their bits are not: private use, the
        // byte order mark, U+FFFD itself.
        {"a high half before U+E000", L"\xD83D\xE000", bad + "\xEE\x80\x80"},
        {"a high half before U+FEFF", L"\xDBFF\xFEFF", bad + "\xEF\xBB\xBF"},
        {"a high half before U+FFFD", L"\xD800\xFFFD", bad + bad},
    };
    for (const Lone& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(utf8_of(c.units), c.bytes);
    }
}

// What the last piece held, and what this one holds for the next: a high
// half, and of UTF-16LE an odd byte.
TEST(Conversion, Utf16CarriesWhatAPieceEndsInside)
{
    struct Carried {
        const char* what;
        std::wstring units;
        std::string bytes;
        wchar_t high_before;  // held before the units
        wchar_t high_after;   // held after them
    };
    const Carried by_unit[] = {
        {"a low half completes the pair", L"\xDC00z", "\xF0\x9F\x90\x80z", L'\xD83D', 0},
        {"a letter does not", L"z", bad + "z", L'\xD83D', 0},
        {"nor a unit above the low halves", L"\xE000", bad + "\xEE\x80\x80", L'\xD83D', 0},
        {"nor another high half, which is held", L"\xD83D", bad, L'\xD83D', L'\xD83D'},
        {"a high half alone is only held", L"\xD842", "", 0, L'\xD842'},
        {"a high half held, and nothing comes", L"", "", L'\xD842', L'\xD842'},
        {"a Ctrl-Z after it", L"\x1A", bad + "\x1A", L'\xD842', 0},
    };
    for (const Carried& c : by_unit) {
        SCOPED_TRACE(c.what);
        win32::utf16_held held;
        held.high_surrogate = c.high_before;
        EXPECT_EQ(utf8_of(held, c.units), c.bytes);
        EXPECT_EQ(held.high_surrogate, c.high_after);
    }
    struct Odd {
        const char* what;
        std::string bytes;
        std::wstring units;
        int odd_before;  // held before the bytes
        int odd_after;   // held after them
    };
    const Odd by_byte[] = {
        {"an odd byte last is held", std::string("A\0B", 3), L"A", -1, 'B'},
        {"a byte alone is held", "B", L"", -1, 'B'},
        {"the held byte first", std::string(1, '\0'), L"A", 'A', -1},
        {"the held byte first, then an odd byte", std::string("\0B", 2), L"A", 'A', 'B'},
        {"a held byte, and nothing comes", "", L"", 'A', 'A'},
        {"the held byte first, then a unit", std::string("\xD8\0\xDC", 3), L"\xD83D\xDC00", 0x3D,
         -1},
    };
    for (const Odd& c : by_byte) {
        SCOPED_TRACE(c.what);
        win32::utf16_held held;
        held.odd_byte = c.odd_before;
        EXPECT_TRUE(units_of(held, c.bytes) == c.units);
        EXPECT_EQ(held.odd_byte, c.odd_after);
    }
}

// The end of UTF-16 input: U+FFFD for a held high half and for a held odd
// byte, and nothing is held after it.
TEST(Conversion, EndOfUtf16GivesAReplacementForWhatIsHeld)
{
    struct End {
        wchar_t high;
        int odd;
        std::string bytes;
    };
    const End cases[] = {
        {0, -1, ""}, {L'\xD83D', -1, bad}, {0, 0, bad}, {L'\xDBFF', 'B', bad + bad}};
    for (const End& c : cases) {
        win32::utf16_held held;
        held.high_surrogate = c.high;
        held.odd_byte = c.odd;
        SCOPED_TRACE(shown(held));
        Room<char> out(6);
        const std::size_t put = win32::utf16_to_utf8_end(held, out.data());
        EXPECT_EQ(std::string(out.data(), put), c.bytes);
        EXPECT_TRUE(out.intact());
        EXPECT_EQ(held.high_surrogate, 0);
        EXPECT_EQ(held.odd_byte, -1);
    }
}

// Text of one to four bytes a character and pairs, split into two pieces
// at every unit and at every byte of its UTF-16LE: the pieces give the
// same UTF-8 as the whole, a pair never U+FFFD.
TEST(Conversion, Utf16SplitAnywhereGivesTheSameUtf8)
{
    const std::wstring text =
        L"\xD842\xDFB7"
        L"a\xD83D\xDC00\xDBFF\xDFFF\x20AC\x0430"
        L"b\xD800\xDC00\r\n";
    const std::string whole = reference::utf8(text);
    for (std::size_t split = 0; split <= text.size(); ++split) {
        SCOPED_TRACE("units split after " + std::to_string(split));
        win32::utf16_held held;
        std::string got = utf8_of(held, text.substr(0, split));
        got += utf8_of(held, text.substr(split));
        EXPECT_EQ(got, whole);
        EXPECT_EQ(held.high_surrogate, 0);
    }
    const std::string bytes = utf16le(text);
    for (std::size_t split = 0; split <= bytes.size(); ++split) {
        SCOPED_TRACE("bytes split after " + std::to_string(split));
        win32::utf16_held held;
        std::wstring units = units_of(held, std::string_view(bytes).substr(0, split));
        units += units_of(held, std::string_view(bytes).substr(split));
        EXPECT_TRUE(units == text);
        EXPECT_EQ(held.odd_byte, -1);
    }
}

// Bytes that start no well-formed sequence: each of them, alone, is U+FFFD.
TEST(Conversion, IllFormedUtf8IsReplacementCharacters)
{
    struct Written {
        const char* what;
        std::string bytes;
        std::wstring units;
    };
    const std::wstring r = L"\xFFFD";
    const Written cases[] = {
        {"bytes that lead nothing", "\x80\xBF\xC0\xC1\xF5\xFF", std::wstring(6, L'\xFFFD')},
        {"C2 before a letter",
         "\xC2"
         "A",
         r + L"A"},
        {"overlong, two bytes", "\xC0\xAF\xC1\xBF", std::wstring(4, L'\xFFFD')},
        {"overlong, three bytes: E0 80 80 and E0 9F BF", "\xE0\x80\x80\xE0\x9F\xBF",
         std::wstring(6, L'\xFFFD')},
        {"overlong, four bytes: F0 80 80 80 and F0 8F BF BF", "\xF0\x80\x80\x80\xF0\x8F\xBF\xBF",
         std::wstring(8, L'\xFFFD')},
        {"a surrogate, ED A0 80", "\xED\xA0\x80", std::wstring(3, L'\xFFFD')},
        {"the last surrogate, ED BF BF", "\xED\xBF\xBF", std::wstring(3, L'\xFFFD')},
        {"past U+10FFFF, F4 90 80 80", "\xF4\x90\x80\x80", std::wstring(4, L'\xFFFD')},
        {"a lead byte third: E4 B8 C3 A9", "\xE4\xB8\xC3\xA9", r + r + L"\x00E9"},
        {"a lead byte fourth: F0 9F 98 C3 A9", "\xF0\x9F\x98\xC3\xA9", r + r + r + L"\x00E9"},
        {"a letter third: E2 82 41",
         "\xE2\x82"
         "A",
         r + r + L"A"},
        {"a character ended by a line end", "\xE2\x82\n", r + r + L"\r\n"},
        {"a byte of a code page", "Fran\xE7oise", L"Fran" + r + L"oise"},
    };
    for (const Written& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(utf16_of(c.bytes) == c.units);
    }
}

// The table has tabs, and only a line end is CR LF. Every other control
// character is shown as it is.
TEST(Conversion, OnlyLineEndsBecomeCrLf)
{
    EXPECT_TRUE(utf16_of("\t|\r|\x01|\x0B|\x0C|\x1A|\x1B|\x7F|\n|\n\n") ==
                L"\t|\r|\x01|\x0B|\x0C|\x1A|\x1B|\x7F|\r\n|\r\n\r\n");
}

// A character that the end of one piece splits is held, and comes out
// whole with the next, wherever the split is; so it does a byte a piece.
TEST(Conversion, Utf8SplitAnywhereGivesTheSameUtf16)
{
    const std::string text =
        "\xD0\x9C\xD0\xB0\xD1\x80\xD0\xB8\xD1\x8F "
        "\xF0\xA0\xAE\xB7\xE2\x82\xAC\n\xE7!\xF4\x8F\xBF\xBF";
    const std::wstring shown =
        L"\x041C\x0430\x0440\x0438\x044F \xD842\xDFB7\x20AC\r\n\xFFFD!\xDBFF\xDFFF";
    for (std::size_t split = 0; split <= text.size(); ++split) {
        SCOPED_TRACE("split after byte " + std::to_string(split));
        win32::utf8_held held;
        std::wstring got = utf16_of(held, std::string_view(text).substr(0, split));
        got += utf16_of(held, std::string_view(text).substr(split));
        EXPECT_TRUE(got == shown);
        EXPECT_EQ(held.count, 0U);
    }
    win32::utf8_held held;
    std::wstring got;
    for (const char c : text) {
        got += utf16_of(held, std::string_view(&c, 1));
    }
    got += utf16_of(held, "");
    EXPECT_TRUE(got == shown);
}

// Bytes held from the last piece that this one does not continue stand
// for no character: each is U+FFFD, and the piece goes on as usual. Bytes
// that begin a character at a piece's end are held; at the end of the
// program they are dropped, as nothing is written at exit.
TEST(Conversion, Utf8CarriesWhatAPieceEndsInside)
{
    struct Held {
        const char* what;
        std::string before;
        std::string text;
        std::wstring units;
        std::string after;
    };
    const std::wstring r = L"\xFFFD";
    const Held cases[] = {
        {"E2 82, then a letter", "\xE2\x82", "A", r + r + L"A", ""},
        {"F0 9F, then a line end", "\xF0\x9F", "\n", r + r + L"\r\n", ""},
        {"E2, then a whole euro sign", "\xE2", "\xE2\x82\xAC", r + L"\x20AC", ""},
        {"F0 9F 98, then a lead byte", "\xF0\x9F\x98", "\xC3\xA9", r + r + r + L"\x00E9", ""},
        {"E0, then 80: overlong", "\xE0", "\x80", r + r, ""},
        {"ED, then A0: a surrogate", "\xED", "\xA0\x80", r + r + r, ""},
        {"F4, then 90: past U+10FFFF", "\xF4", "\x90", r + r, ""},
        {"C2, then a blank", "\xC2", " ", r + L" ", ""},
        {"F0, then 9F and nothing more", "\xF0", "\x9F", L"", "\xF0\x9F"},
        {"F0, then nothing", "\xF0", "", L"", "\xF0"},
        {"F0 9F 98, then its last byte and a letter", "\xF0\x9F\x98", "\x80z", L"\xD83D\xDE00z",
         ""},
        {"a piece ending in C3", "", "ab\xC3", L"ab", "\xC3"},
        {"a piece ending in F0 9F 98", "", "ab\xF0\x9F\x98", L"ab", "\xF0\x9F\x98"},
        {"a piece ending in a whole character", "", "ab\xC3\xA9", L"ab\x00E9", ""},
    };
    for (const Held& c : cases) {
        SCOPED_TRACE(c.what);
        win32::utf8_held held;
        std::copy(c.before.begin(), c.before.end(), held.bytes);
        held.count = c.before.size();
        EXPECT_TRUE(utf16_of(held, c.text) == c.units);
        EXPECT_EQ(std::string(held.bytes, held.count), c.after);
    }
}

// A conversion fills at most the room it is given, at least four units,
// and takes on from where it stopped.
TEST(Conversion, Utf8ToUtf16StaysInItsRoom)
{
    const std::string text = "\xF0\x9F\x90\x80\n\xD0\x9C\xF0\x9F\x90\x80\xFF\xFF\xFF\xFF";
    const std::wstring shown = L"\xD83D\xDC00\r\n\x041C\xD83D\xDC00\xFFFD\xFFFD\xFFFD\xFFFD";
    for (std::size_t room = 4; room <= 8; ++room) {
        SCOPED_TRACE("room for " + std::to_string(room));
        win32::utf8_held held;
        EXPECT_TRUE(utf16_of(held, text, room) == shown);
        win32::utf8_held three;
        std::copy_n("\xF0\x9F\x98", 3, three.bytes);
        three.count = 3;
        EXPECT_TRUE(utf16_of(three, "ab", room) ==
                    L"\xFFFD\xFFFD\xFFFD"
                    L"ab");
    }
}

// What the file at `path` holds.
std::string file_bytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::string text;
    char block[4096];
    while (file.read(block, sizeof block) || file.gcount() > 0) {
        text.append(block, static_cast<std::size_t>(file.gcount()));
    }
    return text;
}

// What the recorded sessions print, the occupancy tables with their tabs
// above all, in the console's blocks: it comes out as the same text in
// UTF-16, with CR LF for each line end and nothing else changed.
TEST(Conversion, OccupancyTablesComeOutAsTheyWere)
{
    for (const char* name : {"many_tables", "byte_order_mark", "book_cancel_rename"}) {
        SCOPED_TRACE(name);
        const std::string text = file_bytes(std::string(HOSTEL_SESSIONS) + "/" + name + ".out");
        ASSERT_NE(text.find("Vacant cots->3\t |"), std::string::npos);
        win32::utf8_held held;
        std::wstring shown;
        for (std::size_t at = 0; at < text.size(); at += 32 * kib) {
            shown += utf16_of(held, std::string_view(text).substr(at, 32 * kib));
        }
        const std::wstring expected = crlf(reference::utf16(text));
        ASSERT_EQ(shown.size(), expected.size());
        EXPECT_TRUE(shown == expected);
        EXPECT_EQ(std::count(shown.begin(), shown.end(), L'\t'),
                  std::count(text.begin(), text.end(), '\t'));
    }
}

// Each conversion at the most that the reader and the writer give it, in a
// buffer of exactly the most it may write: every unit of a full block of
// UTF-16LE after a held odd byte; three bytes for each unit of a console's
// read, and for the high half held; U+FFFD for both things held at the
// end; and a full room of units after three bytes held, which complete a
// character or are three of their own, from text far longer than the room.
TEST(Conversion, EachConversionAtItsLargestInputStaysInItsRoom)
{
    const std::size_t most = win32::most_units;
    for (const int odd : {0x00, 0x41}) {
        SCOPED_TRACE("an odd byte " + std::to_string(odd) + " held");
        win32::utf16_held held;
        held.odd_byte = odd;
        const std::string bytes = utf16le(std::wstring(most, L'\x20AC')).substr(1);
        const std::wstring units = units_of(held, bytes);
        ASSERT_EQ(units.size(), most);
        EXPECT_EQ(units[0], static_cast<wchar_t>(odd | 0x2000));
        EXPECT_TRUE(units.substr(1) == std::wstring(most - 1, L'\x20AC'));
    }
    for (const wchar_t unit : {L'\x20AC', L'\xDC00', L'\xE000', L'\xFFFF'}) {
        SCOPED_TRACE("units " + std::to_string(unit) + " after a high half held");
        win32::utf16_held held;
        held.high_surrogate = L'\xD83D';
        const std::wstring units(most, unit);
        Room<char> out(3 * (most + 1));
        const std::size_t put = win32::utf16_to_utf8(held, units.data(), most, out.data());
        EXPECT_TRUE(out.intact());
        const std::string expected = unit == L'\xDC00'
                                         ? "\xF0\x9F\x90\x80" + reference::utf8(units.substr(1))
                                         : bad + reference::utf8(units);
        EXPECT_EQ(std::string(out.data(), put), expected);
    }
    win32::utf16_held both;
    both.high_surrogate = L'\xDBFF';
    both.odd_byte = 0;
    Room<char> end(6);
    EXPECT_EQ(win32::utf16_to_utf8_end(both, end.data()), 6U);
    EXPECT_TRUE(end.intact());
    const std::string long_text = std::string(most, '\n') + std::string(3 * most, '\xE2');
    for (const std::string& held_bytes : {std::string("\xF0\x9F\x98"), std::string("\xE2\x82")}) {
        for (const std::string& text : {std::string("\x80") + long_text, long_text}) {
            for (const std::size_t room : {std::size_t{4}, std::size_t{5}, most - 1, most}) {
                SCOPED_TRACE(std::to_string(held_bytes.size()) + " bytes held, room for " +
                             std::to_string(room));
                win32::utf8_held held;
                std::copy(held_bytes.begin(), held_bytes.end(), held.bytes);
                held.count = held_bytes.size();
                std::string_view rest = text;
                Room<wchar_t> units(room);
                const std::size_t count = win32::utf8_to_utf16(held, rest, units.data(), room);
                EXPECT_TRUE(units.intact());
                ASSERT_LE(count, room);
                // As many units of the whole text's as it wrote, and a full room.
                const std::wstring whole = crlf(reference::utf16(held_bytes + text));
                EXPECT_TRUE(std::wstring(units.data(), count) == whole.substr(0, count));
                EXPECT_GE(count + 1, room);
                EXPECT_EQ(held.count, 0U);
            }
        }
    }
}

}  // namespace
