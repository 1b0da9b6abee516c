// The Windows platform layer. The conversions between UTF-8 and UTF-16
// are plain functions, tested by tables. The reader and the writer run
// over Win32 calls made of strings, which give what a test says, take
// writes in part, fail and abort on cue; and over Windows' own calls, on
// real pipes, files, a message-mode pipe and closed handles.

#include "platform_win32.h"  // <windows.h>, as the layer includes it

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "../platform_test.h"

namespace {

// ---------------------------------------------------------- helpers --

namespace win32 = platform::win32;

// UTF-16 as UTF-16LE bytes.
std::string utf16le(std::wstring_view units)
{
    std::string bytes;
    for (const wchar_t unit : units) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

// Windows' own conversions, for well-formed text.
std::wstring windows_utf16(std::string_view text)
{
    std::wstring units(text.size(), L'\0');
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                      static_cast<int>(text.size()), units.data(),
                                      static_cast<int>(units.size()));
    if (n == 0 && !text.empty()) {
        throw std::runtime_error("not UTF-8");
    }
    units.resize(static_cast<std::size_t>(n));
    return units;
}

std::string windows_utf8(std::wstring_view units)
{
    std::string text(3 * units.size(), '\0');
    const int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, units.data(),
                                      static_cast<int>(units.size()), text.data(),
                                      static_cast<int>(text.size()), nullptr, nullptr);
    if (n == 0 && !units.empty()) {
        throw std::runtime_error("not UTF-16");
    }
    text.resize(static_cast<std::size_t>(n));
    return text;
}

// `text` with each line end as CR LF, as the layer writes it.
template <class String>
String crlf(const String& text)
{
    String with;
    for (const auto c : text) {
        if (c == '\n') {
            with += '\r';
        }
        with += c;
    }
    return with;
}

constexpr std::size_t kib = 1024;
const std::string mark = "\xEF\xBB\xBF";
const std::string bad = "\xEF\xBF\xBD";  // U+FFFD

// What the conversions hold, shown in a trace.
std::string shown(const win32::utf16_held& held)
{
    return "high " + std::to_string(held.high_surrogate) + ", odd byte " +
           std::to_string(held.odd_byte);
}

// The UTF-8 of `units`, after and with what `held` holds, as a reader's
// output block takes it: three bytes a unit, the held one counted. No
// conversion may write past that room.
std::string utf8_of(win32::utf16_held& held, std::wstring_view units)
{
    const std::size_t room = 3 * (units.size() + (held.high_surrogate != 0 ? 1 : 0));
    std::string out(room + 16, '#');
    const std::size_t put = win32::utf16_to_utf8(held, units.data(), units.size(), out.data());
    EXPECT_LE(put, room);
    EXPECT_EQ(out.substr(room), std::string(16, '#')) << "a conversion went past its room";
    out.resize(put);
    return out;
}

// The units of UTF-16LE `bytes`, after and with the odd byte that `held`
// holds.
std::wstring units_of(win32::utf16_held& held, std::string_view bytes)
{
    std::wstring units(bytes.size() / 2 + 1, L'#');
    units.resize(win32::utf16le_units(held, bytes.data(), bytes.size(), units.data()));
    return units;
}

// The UTF-16 of `text`, after and with what `held` holds, in conversions
// of at most `room` units; each must take something or hold the rest.
std::wstring utf16_of(win32::utf8_held& held, std::string_view text,
                      std::size_t room = win32::most_units)
{
    std::wstring all;
    std::wstring units(room + 4, L'#');
    do {
        const std::size_t before = text.size();
        const std::size_t count = win32::utf8_to_utf16(held, text, units.data(), room);
        EXPECT_LE(count, room);
        EXPECT_TRUE(units.substr(room) == L"####") << "a conversion went past its room";
        all.append(units, 0, count);
        if (count == 0 && text.size() == before && !text.empty()) {
            ADD_FAILURE() << "a conversion took nothing";
            break;
        }
    } while (!text.empty());
    return all;
}

std::wstring utf16_of(std::string_view text)
{
    win32::utf8_held held;
    std::wstring units = utf16_of(held, text);
    EXPECT_EQ(held.count, 0U) << "bytes held after whole text";
    return units;
}

std::string utf8_of(std::wstring_view units)
{
    win32::utf16_held held;
    std::string bytes = utf8_of(held, units);
    char end[6];
    bytes.append(end, win32::utf16_to_utf8_end(held, end));
    return bytes;
}

// ------------------------------------------ conversions at their limits --

// Text that both ways must give exactly: the units a console read gives,
// and the UTF-8 that the program reads and writes for them.
struct Both {
    const char* what;
    std::wstring units;
    std::string bytes;
};

const Both both_ways[] = {
    {"U+007F, the last of one byte", L"a\x007F", "a\x7F"},
    {"U+0080, the first of two", L"\x0080", "\xC2\x80"},
    {"U+07FF, the last of two", L"\x07FF", "\xDF\xBF"},
    {"U+0800, the first of three", L"\x0800", "\xE0\xA0\x80"},
    {"U+D7FF, below the surrogates", L"\xD7FF", "\xED\x9F\xBF"},
    {"U+E000, above them", L"\xE000", "\xEE\x80\x80"},
    {"U+FFFF, the last of three", L"\xFFFF", "\xEF\xBF\xBF"},
    {"U+10000, the first pair (D800 DC00)", L"\xD800\xDC00", "\xF0\x90\x80\x80"},
    {"U+1F400, a rat (D83D DC00)", L"\xD83D\xDC00", "\xF0\x9F\x90\x80"},
    {"U+1FFFF (D83F DFFF)", L"\xD83F\xDFFF", "\xF0\x9F\xBF\xBF"},
    {"U+20000, the first of CJK Extension B (D840 DC00)", L"\xD840\xDC00", "\xF0\xA0\x80\x80"},
    {"U+20BB7, as in Japanese names (D842 DFB7)", L"\xD842\xDFB7", "\xF0\xA0\xAE\xB7"},
    {"U+10FFFF, the last of all (DBFF DFFF)", L"\xDBFF\xDFFF", "\xF4\x8F\xBF\xBF"},
    {"NBSP, degree, guillemet, pound: led by C2", L"\x00A0\x00B0\x00AB\x00A3\x00BF",
     "\xC2\xA0\xC2\xB0\xC2\xAB\xC2\xA3\xC2\xBF"},
    {"Devanagari, led by E0", L"\x0930\x093E\x092E", "\xE0\xA4\xB0\xE0\xA4\xBE\xE0\xA4\xAE"},
    {"Thai and Tamil, led by E0", L"\x0E44\x0E17\x0E22\x0BA4\x0BAE",
     "\xE0\xB9\x84\xE0\xB8\x97\xE0\xB8\xA2\xE0\xAE\xA4\xE0\xAE\xAE"},
    {"a Cyrillic name", L"\x041C\x0430\x0440\x0438\x044F",
     "\xD0\x9C\xD0\xB0\xD1\x80\xD0\xB8\xD1\x8F"},
    {"control characters, Ctrl-Z and U+009B", L"\x1B[A\x1A\x7F\x9B", "\x1B[A\x1A\x7F\xC2\x9B"},
};

TEST(Conversion, Utf16ToUtf8AtEachLimit)
{
    for (const Both& c : both_ways) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(utf8_of(c.units), c.bytes);
        EXPECT_EQ(utf8_of(c.units), windows_utf8(c.units));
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
        EXPECT_TRUE(utf16_of(c.bytes) == windows_utf16(c.bytes));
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
        char out[6 + 8];
        std::memset(out, '#', sizeof out);
        const std::size_t put = win32::utf16_to_utf8_end(held, out);
        EXPECT_EQ(std::string(out, put), c.bytes);
        EXPECT_EQ(std::string(out + 6, 8), std::string(8, '#'));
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
    const std::string whole = windows_utf8(text);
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
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("cannot read " + path);
    }
    std::string text;
    char block[4096];
    DWORD got = 0;
    while (ReadFile(h, block, sizeof block, &got, nullptr) != 0 && got > 0) {
        text.append(block, got);
    }
    CloseHandle(h);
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
        const std::wstring expected = crlf(windows_utf16(text));
        ASSERT_EQ(shown.size(), expected.size());
        EXPECT_TRUE(shown == expected);
        EXPECT_EQ(std::count(shown.begin(), shown.end(), L'\t'),
                  std::count(text.begin(), text.end(), '\t'));
    }
}

// ------------------------------------------- Win32 calls of strings --

// The fake's handles: addresses that no real handle has.
char streams[4];
void* const in = &streams[0];
void* const out = &streams[1];
void* const other_in = &streams[2];
void* const other_out = &streams[3];

// The Win32 calls for a reader and a writer made over this type: they act
// on the one object of it that lives. The input handle `in` is a file (ReadFile) or a
// console (ReadConsoleW); the output handle `out` is a file (WriteFile), a console (WriteConsoleW),
// or a character device that GetConsoleMode refuses. `other_in` is a file, and `other_out` a
// character device that is no console (NUL). What a read leaves of the room it was given is filled
// with bytes and units that it did not give.
class FakeCalls {
public:
    // What one ReadFile finds: a piece of a stream, of which a read takes
    // what it has room for and leaves the rest for the next; a message of a
    // message-mode pipe, which a read too small for it takes in part,
    // failing with ERROR_MORE_DATA; or a failure with `error`.
    struct FileRead {
        std::string bytes;
        DWORD error = 0;
        bool message = false;
    };
    // What one ReadConsoleW finds: the rest of a typed line, of which a
    // read takes what it has room for; Ctrl-C, which ends the read with no
    // units and ERROR_OPERATION_ABORTED; or a failure.
    struct ConsoleRead {
        std::wstring units;
        bool aborted = false;
        bool fails = false;
    };

    FakeCalls()
    {
        current = this;
    }
    ~FakeCalls()
    {
        current = nullptr;
    }
    FakeCalls(const FakeCalls&) = delete;
    FakeCalls& operator=(const FakeCalls&) = delete;

    bool console_in = false;   // GetConsoleMode takes `in`
    bool console_out = false;  // GetConsoleMode takes `out`
    DWORD out_type = FILE_TYPE_DISK;

    std::deque<FileRead> file_reads;        // in order; then every read finds the end
    std::deque<FileRead> other_reads;       // the same, from `other_in`
    std::deque<ConsoleRead> console_reads;  // in order; then every read gives nothing
    std::vector<std::size_t> file_asked;    // the size of each ReadFile
    std::vector<std::size_t> console_asked;

    std::string written;                   // by WriteFile
    std::string other_written;             // by WriteFile, to `other_out`
    std::wstring shown;                    // by WriteConsoleW
    std::size_t file_takes = SIZE_MAX;     // the most that one WriteFile takes
    std::size_t console_takes = SIZE_MAX;  // the most that one WriteConsoleW takes
    int failing_file_write = -1;           // the WriteFile (from 0) that fails
    int failing_console_write = -1;
    std::vector<std::size_t> file_writes;  // the size of each WriteFile
    std::vector<std::size_t> console_writes;

    // The calls, as the layer makes them.
    static BOOL read_file(HANDLE h, void* data, DWORD size, DWORD* got)
    {
        FakeCalls& w = *current;
        *got = 0;
        if (!call() || (h != in && h != other_in)) {
            return fail(ERROR_INVALID_HANDLE);
        }
        std::deque<FileRead>& reads = h == in ? w.file_reads : w.other_reads;
        w.file_asked.push_back(size);
        std::memset(data, 0xFE, size);
        if (reads.empty()) {
            return TRUE;
        }
        FileRead& next = reads.front();
        if (next.error != 0) {
            const DWORD error = next.error;
            reads.pop_front();
            return fail(error);
        }
        const std::size_t n = std::min<std::size_t>(size, next.bytes.size());
        std::memcpy(data, next.bytes.data(), n);
        *got = static_cast<DWORD>(n);
        next.bytes.erase(0, n);
        const bool message_left = next.message && !next.bytes.empty();
        if (next.bytes.empty()) {
            reads.pop_front();
        }
        return message_left ? fail(ERROR_MORE_DATA) : TRUE;
    }

    static BOOL read_console(HANDLE h, wchar_t* units, DWORD size, DWORD* got)
    {
        FakeCalls& w = *current;
        *got = 0;
        if (!call() || h != in || !w.console_in) {
            return fail(ERROR_INVALID_HANDLE);
        }
        w.console_asked.push_back(size);
        std::fill_n(units, size, L'\xDC00');
        if (w.console_reads.empty()) {
            return TRUE;
        }
        ConsoleRead& next = w.console_reads.front();
        if (next.fails) {
            w.console_reads.pop_front();
            return fail(ERROR_NOT_ENOUGH_MEMORY);
        }
        if (next.aborted) {
            w.console_reads.pop_front();
            w.error_ = ERROR_OPERATION_ABORTED;
            return TRUE;
        }
        const std::size_t n = std::min<std::size_t>(size, next.units.size());
        std::copy_n(next.units.data(), n, units);
        *got = static_cast<DWORD>(n);
        next.units.erase(0, n);
        if (next.units.empty()) {
            w.console_reads.pop_front();
        }
        return TRUE;
    }

    static BOOL write_file(HANDLE h, const void* data, DWORD size, DWORD* put)
    {
        FakeCalls& w = *current;
        *put = 0;
        if (call() && h == other_out) {
            w.other_written.append(static_cast<const char*>(data), size);
            *put = size;
            return TRUE;
        }
        if (!call() || h != out) {
            return fail(ERROR_INVALID_HANDLE);
        }
        w.file_writes.push_back(size);
        if (static_cast<int>(w.file_writes.size()) - 1 == w.failing_file_write) {
            return fail(ERROR_BROKEN_PIPE);
        }
        const std::size_t n = std::min<std::size_t>(size, w.file_takes);
        w.written.append(static_cast<const char*>(data), n);
        *put = static_cast<DWORD>(n);
        return TRUE;
    }

    static BOOL write_console(HANDLE h, const wchar_t* units, DWORD size, DWORD* put)
    {
        FakeCalls& w = *current;
        *put = 0;
        const bool console = w.console_out || w.out_type == FILE_TYPE_CHAR;
        if (!call() || h != out || !console) {
            return fail(ERROR_INVALID_HANDLE);
        }
        w.console_writes.push_back(size);
        if (static_cast<int>(w.console_writes.size()) - 1 == w.failing_console_write) {
            return fail(ERROR_INVALID_HANDLE);
        }
        const std::size_t n = std::min<std::size_t>(size, w.console_takes);
        w.shown.append(units, n);
        *put = static_cast<DWORD>(n);
        return TRUE;
    }

    static DWORD file_type(HANDLE h)
    {
        if (!call()) {
            return FILE_TYPE_UNKNOWN;
        }
        if (h == out) {
            return current->out_type;
        }
        if (h == other_out) {
            return FILE_TYPE_CHAR;
        }
        return h == in || h == other_in ? FILE_TYPE_PIPE : FILE_TYPE_UNKNOWN;
    }

    static BOOL console_mode(HANDLE h, DWORD* mode)
    {
        const FakeCalls& w = *current;
        *mode = 0;
        if (call() && ((h == in && w.console_in) || (h == out && w.console_out))) {
            *mode = ENABLE_PROCESSED_INPUT;
            return TRUE;
        }
        return fail(ERROR_INVALID_HANDLE);
    }

    static DWORD last_error()
    {
        return current->error_;
    }
    static void set_last_error(DWORD error)
    {
        current->error_ = error;
    }

private:
    static inline FakeCalls* current = nullptr;

    // Every call counts; past a million they all fail, so that a layer that
    // would call for ever fails the test instead.
    static bool call()
    {
        return ++current->calls_ <= 1'000'000;
    }
    static BOOL fail(DWORD error)
    {
        current->error_ = error;
        return FALSE;
    }

    DWORD error_ = ERROR_SUCCESS;
    int calls_ = 0;
};

// ------------------------------------------------------------- helpers --

using reader = win32::reader<FakeCalls>;
using writer = win32::writer<FakeCalls>;

// Everything a reader of `in` reads, in reads of `size` bytes, to the end.
std::string read_all(std::size_t size = 64 * kib)
{
    return platform_test::read_to_end(reader(in), size);
}

// Writes `text` through `w`, in one write.
bool write(writer& w, std::string_view text)
{
    return w.write(text.data(), text.size());
}

// ------------------------------------------------------ console reads --

// Names in scripts whose letters take three bytes (Devanagari, Thai, Tamil,
// CJK) or four (CJK Extension B, two units each) are read whole, and a
// name that was read goes back to the console as it was typed.
TEST(ConsoleRead, NamesInEveryScriptComeBackWhole)
{
    const std::wstring names[] = {
        L"\x0930\x093E\x092E",              // राम
        L"\x0E2A\x0E21\x0E0A\x0E32\x0E22",  // สมชาย
        L"\x0BA4\x0BAE\x0BBF\x0BB4\x0BCD",  // தமிழ்
        L"\xD842\xDFB7\x91CE",              // 𠮷野
        L"\xD867\xDE3D\x5B50",              // 𩸽子
        L"\x674E\x5A1C",                    // 李娜
        L"\x041C\x0430\x0440\x0438\x044F",  // Мария
        L"\xD842\xDFB7\xD842\xDFB7\xD842\xDFB7\xD842\xDFB7\xD842\xDFB7\xD842\xDFB7",
    };
    for (const std::wstring& name : names) {
        SCOPED_TRACE(windows_utf8(name));
        FakeCalls w;
        w.console_in = true;
        w.console_out = true;
        w.console_reads = {{L"1 1 1 " + name + L"\r\n"}};
        const std::string read = read_all();
        EXPECT_EQ(read, "1 1 1 " + windows_utf8(name) + "\r\n");
        {
            writer to(out);
            EXPECT_TRUE(write(to, read.substr(6, read.size() - 8)));
        }
        EXPECT_TRUE(w.shown == name);
    }
}

// What the console gives, a read at a time, and what the program must read
// of it.
struct Typed {
    const char* what;
    std::deque<FakeCalls::ConsoleRead> lines;
    std::string bytes;
};

void expect_console_reads(std::initializer_list<Typed> cases)
{
    for (const Typed& c : cases) {
        SCOPED_TRACE(c.what);
        FakeCalls w;
        w.console_in = true;
        w.console_reads = c.lines;
        EXPECT_EQ(read_all(), c.bytes);
    }
}

TEST(ConsoleRead, CtrlZAtTheStartOfALineEndsTheInput)
{
    expect_console_reads({
        {"Ctrl-Z inside a line is a character", {{L"A\x1A\r\n"}}, "A\x1A\r\n"},
        {"Ctrl-Z at the start of a line", {{L"Ann\r\n"}, {L"\x1A\r\n"}, {L"Bob\r\n"}}, "Ann\r\n"},
        {"Ctrl-Z as the first line", {{L"\x1A\r\n"}, {L"Bob\r\n"}}, ""},
        {"control characters, and U+009B", {{L"\x1B[A\x9B\r\n"}}, "\x1B[A\xC2\x9B\r\n"},
        // As the end of a file gives it.
        {"Ctrl-Z after a pair's high half", {{L"a\xD83D"}, {L"\x1A\r\n"}}, "a" + bad},
    });
}

// Once Ctrl-Z has ended the input, the console is read no more, though
// the reads after it are given something, or U+FFFD first.
TEST(ConsoleRead, NothingIsReadAfterCtrlZ)
{
    for (const std::wstring& before : {std::wstring(L"Ann\r\n"), std::wstring(L"a\xD83D")}) {
        SCOPED_TRACE(before.size());
        FakeCalls w;
        w.console_in = true;
        w.console_reads = {{before}, {L"\x1A\r\n"}, {L"Bob\r\n"}};
        reader r(in);
        char block[64];
        EXPECT_GT(r.read(block, sizeof block), 0);
        const std::string end = before == L"Ann\r\n" ? "" : bad;
        ASSERT_EQ(r.read(block, sizeof block), static_cast<std::ptrdiff_t>(end.size()));
        EXPECT_EQ(std::string(block, end.size()), end);
        EXPECT_EQ(r.read(block, sizeof block), 0);
        EXPECT_EQ(r.read(block, sizeof block), 0);
        EXPECT_EQ(w.console_asked.size(), 2U);
    }
}

// Ctrl-C ends a console read with nothing, and ERROR_OPERATION_ABORTED:
// the read is made again. A read that gives nothing for another reason is
// the end.
TEST(ConsoleRead, ReadThatCtrlCAbortedIsMadeAgain)
{
    FakeCalls w;
    w.console_in = true;
    w.console_reads = {{{}, true}, {{}, true}, {L"1\r\n"}, {{}, true}, {L"2\r\n"}};
    EXPECT_EQ(read_all(), "1\r\n2\r\n");
    EXPECT_EQ(w.console_asked.size(), 6U);
}

TEST(ConsoleRead, ReadThatFailsFails)
{
    expect_console_reads({
        {"the first read", {{{}, false, true}}, "<failed>"},
        {"a later read", {{L"Ann\r\n"}, {{}, false, true}}, "Ann\r\n<failed>"},
        {"the read of a pair's low half", {{L"a\xD83D"}, {{}, false, true}}, "a<failed>"},
        // The console had no low half for it, after all.
        {"a pair's low half that never comes", {{L"a\xD83D"}}, "a" + bad},
        {"a pair's low half that comes", {{L"a\xD83D"}, {L"\xDC00\r\n"}}, "a\xF0\x9F\x90\x80\r\n"},
    });
}

// A read that brings only the high half of a pair gives nothing yet: the
// read goes on for the low half, and the input has not ended.
TEST(ConsoleRead, ReadThatBringsOnlyAHighHalfReadsOn)
{
    expect_console_reads({
        {"the high half alone, then the low half",
         {{L"\xD83D"}, {L"\xDC00\r\n"}},
         "\xF0\x9F\x90\x80\r\n"},
        {"the high half alone, Ctrl-C, then the low half",
         {{L"\xD83D"}, {{}, true}, {L"\xDC00\r\n"}},
         "\xF0\x9F\x90\x80\r\n"},
        {"after a line",
         {{L"Ann\r\n"}, {L"\xD842"}, {L"\xDFB7\r\n"}},
         "Ann\r\n\xF0\xA0\xAE\xB7\r\n"},
    });
}

TEST(ConsoleRead, ReadsStayAFewKiBOfUtf16)
{
    FakeCalls w;
    w.console_in = true;
    w.console_reads = {{std::wstring(100'000, L'\x20AC') + L"\r\n"}};
    reader r(in);
    std::vector<std::string> pieces;
    EXPECT_EQ(platform_test::read_to_end(r, 64 * kib, &pieces).size(), 3 * 100'000 + 2);
    ASSERT_FALSE(pieces.empty());
    EXPECT_EQ(*std::max_element(w.console_asked.begin(), w.console_asked.end()), win32::most_units);
    EXPECT_EQ(pieces.front().size(), 3 * win32::most_units);
    EXPECT_TRUE(w.file_asked.empty());
}

// Characters of one to four bytes and pairs, read at every size from the
// least to a few characters: a pair that a read splits is completed, never
// turned into U+FFFD, and no read passes its size, though every unit may
// take three bytes.
TEST(ConsoleRead, PairSplitByAReadIsKeptWhole)
{
    const std::wstring typed =
        L"\xD842\xDFB7"
        L"a\xD83D\xDC00\xDBFF\xDFFF\x20AC\x20AC\x20AC"
        L"b\xD800\xDC00\r\n";
    for (std::size_t size = 8; size <= 40; ++size) {
        SCOPED_TRACE("reads of " + std::to_string(size) + " bytes");
        FakeCalls w;
        w.console_in = true;
        w.console_reads = {{typed}, {L"Ann\r\n"}};
        EXPECT_EQ(read_all(size), windows_utf8(typed) + "Ann\r\n");
    }
}

// The same text in UTF-16LE, coming a few bytes a ReadFile, and handed on
// in reads of every size.
TEST(Utf16Input, PairSplitByAReadIsKeptWhole)
{
    const std::wstring text =
        L"\xD842\xDFB7"
        L"a\xD83D\xDC00\xDBFF\xDFFF\x20AC\x20AC\x20AC"
        L"b\xD800\xDC00\r\n";
    const std::string bytes = "\xFF\xFE" + utf16le(text);
    for (std::size_t piece = 1; piece <= 9; ++piece) {
        for (const std::size_t size : {8U, 9U, 10U, 11U, 12U, 13U, 17U, 64U}) {
            SCOPED_TRACE(std::to_string(piece) + " bytes a ReadFile, reads of " +
                         std::to_string(size));
            FakeCalls w;
            for (std::size_t at = 0; at < bytes.size(); at += piece) {
                w.file_reads.push_back({bytes.substr(at, piece)});
            }
            EXPECT_EQ(read_all(size), mark + windows_utf8(text));
        }
    }
}

// -------------------------------------------------- files and pipes --

// What ReadFile gives, a read at a time, and what the program must read of
// it, in reads of the least size and of a console's block. No ReadConsoleW
// is made.
struct Given {
    const char* what;
    std::deque<FakeCalls::FileRead> reads;
    std::string bytes;
};

template <std::size_t count>
void expect_file_reads(const Given (&cases)[count])
{
    for (const Given& c : cases) {
        for (const std::size_t size : {std::size_t{8}, 64 * kib}) {
            SCOPED_TRACE(std::string(c.what) + ", reads of " + std::to_string(size));
            FakeCalls w;
            w.file_reads = c.reads;
            EXPECT_EQ(read_all(size), c.bytes);
            EXPECT_TRUE(w.console_asked.empty());
        }
    }
}

TEST(FileRead, BytesComeAsTheyAre)
{
    const Given cases[] = {
        {"line ends, Ctrl-Z and a byte of a code page",
         {{"Ann\r\n\x1A Fran\xC3\xA7oise\r\n\xE7\x1A\r\n"}},
         "Ann\r\n\x1A Fran\xC3\xA7oise\r\n\xE7\x1A\r\n"},
        {"a UTF-8 mark", {{mark + "1 2"}}, mark + "1 2"},
        {"UTF-16BE, which is not guessed",
         {{std::string("\xFE\xFF\0"
                       "1",
                       4)}},
         std::string("\xFE\xFF\0"
                     "1",
                     4)},
        {"FF and no FE",
         {{"\xFF"
           "A1 2"}},
         "\xFF"
         "A1 2"},
        {"FF alone", {{"\xFF"}}, "\xFF"},
        {"FF FE after the start",
         {{"1\xFF\xFE"
           "2"}},
         "1\xFF\xFE"
         "2"},
        {"FF FE in the second read",
         {{"1"},
          {"\xFF\xFE"
           "2"}},
         "1\xFF\xFE"
         "2"},
        {"FF, then A in the next read",
         {{"\xFF"}, {"A"}},
         "\xFF"
         "A"},
        {"FF, then the end", {{"\xFF"}, {""}}, "\xFF"},
        {"FF, then a pipe's end", {{"\xFF"}, {"", ERROR_BROKEN_PIPE}}, "\xFF"},
        {"nothing", {}, ""},
    };
    expect_file_reads(cases);
}

// Only FF FE, exactly, marks UTF-16LE. A Windows-1252 file may start with
// "\xFE\xFE" (þþ) or "\xFF" and a letter (ÿ): every first two bytes but
// FF FE stay bytes, whether they come in one read or, after FF, in two.
TEST(FileRead, OnlyFfFeMarksUtf16)
{
    const auto stays_bytes = [](std::deque<FakeCalls::FileRead> reads, const std::string& bytes) {
        FakeCalls w;
        w.file_reads = std::move(reads);
        return read_all() == bytes;
    };
    std::vector<std::string> wrong;
    for (int first = 0; first < 256; ++first) {
        for (int second = 0; second < 256; ++second) {
            const std::string bytes = {static_cast<char>(first), static_cast<char>(second), 'A'};
            if (bytes.substr(0, 2) == "\xFF\xFE") {
                continue;
            }
            if (!stays_bytes({{bytes}}, bytes) ||
                (first == 0xFF && !stays_bytes({{bytes.substr(0, 1)}, {bytes.substr(1)}}, bytes))) {
                wrong.push_back(std::to_string(first) + " " + std::to_string(second));
            }
        }
    }
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " starts read as UTF-16LE, such as " << wrong[0];
}

// A pipe whose writer has closed it has ended, as a file does; a message
// longer than the read is read on; any other failure is a failure.
TEST(FileRead, EndsAndFailures)
{
    const std::string long_message(70'000, 'm');
    const Given cases[] = {
        {"a pipe's end", {{"Ann "}, {"", ERROR_BROKEN_PIPE}, {"Bob "}}, "Ann "},
        {"a message longer than a read",
         {{long_message, 0, true}, {"Bob ", 0, true}},
         long_message + "Bob "},
        {"a read refused", {{"Ann "}, {"", ERROR_ACCESS_DENIED}, {"Bob "}}, "Ann <failed>"},
        {"the first read failing", {{"", ERROR_INVALID_HANDLE}}, "<failed>"},
        {"the read after FF failing", {{"\xFF"}, {"", ERROR_INVALID_HANDLE}}, "<failed>"},
        {"a UTF-16LE message longer than a read",
         {{"\xFF\xFE" + utf16le(std::wstring(40'000, L'm')), 0, true}},
         mark + std::string(40'000, 'm')},
        {"a UTF-16LE pipe's end",
         {{"\xFF\xFE" + utf16le(L"Ann ")}, {"", ERROR_BROKEN_PIPE}, {utf16le(L"Bob ")}},
         mark + "Ann "},
        {"a UTF-16LE read failing",
         {{"\xFF\xFE" + utf16le(L"Ann ")}, {"", ERROR_ACCESS_DENIED}, {utf16le(L"Bob ")}},
         mark + "Ann <failed>"},
        {"a UTF-16LE read failing after an odd byte",
         {{"\xFF\xFE" + utf16le(L"Ann ") + "B"}, {"", ERROR_ACCESS_DENIED}, {utf16le(L"Bob ")}},
         mark + "Ann <failed>"},
        {"a UTF-16LE read failing after a high half",
         {{"\xFF\xFE" + utf16le(L"Ann \xD83D")}, {"", ERROR_ACCESS_DENIED}, {utf16le(L"\xDC00")}},
         mark + "Ann <failed>"},
    };
    expect_file_reads(cases);
}

TEST(Utf16Input, StartsWithFfFeAndComesAsUtf8)
{
    const std::wstring session = L"1 1 1 \x041C\x0430\x0440\x0438\x044F\r\ny\r\n4 n\r\n";
    const std::string utf16 = "\xFF\xFE" + utf16le(session);
    const Given cases[] = {
        {"a session", {{utf16}}, mark + windows_utf8(session)},
        {"the mark alone", {{"\xFF\xFE"}}, mark},
        {"the mark a byte at a time",
         {{"\xFF"}, {"\xFE"}, {utf16.substr(2)}},
         mark + windows_utf8(session)},
        {"FF, then the rest", {{"\xFF"}, {utf16.substr(1)}}, mark + windows_utf8(session)},
        {"two marks", {{"\xFF\xFE\xFF\xFE"}}, mark + mark},
        {"an odd byte last",
         {{std::string("\xFF\xFE"
                       "A\0"
                       "B",
                       5)}},
         mark + "A" + bad},
        {"an odd byte last, alone in its read",
         {{std::string("\xFF\xFE"
                       "A\0",
                       4)},
          {"B"}},
         mark + "A" + bad},
        {"a high half last, then an odd byte",
         {{"\xFF\xFE\x3D\xD8"
           "B"}},
         mark + bad + bad},
        {"a high half last, then a pipe's end",
         {{"\xFF\xFE\x3D\xD8"}, {"", ERROR_BROKEN_PIPE}},
         mark + bad},
        {"a read that brings only a high half",
         {{"\xFF\xFE"}, {"\x3D\xD8"}, {utf16le(L"\xDC00\n")}},
         mark + "\xF0\x9F\x90\x80\n"},
        {"a pair a byte a read, after an odd byte",
         {{"\xFF\xFE"
           "A"},
          {std::string(1, '\0')},
          {"="},  // 3D
          {"\xD8"},
          {std::string(1, '\0')},
          {"\xDC"}},
         mark + "A\xF0\x9F\x90\x80"},
        // Only a console's Ctrl-Z ends the input.
        {"U+001A first in a read",
         {{"\xFF\xFE" + utf16le(L"1 ")}, {utf16le(L"\x1A\r\n2")}},
         mark + "1 \x1A\r\n2"},
        {"U+001A as the first unit after the mark",
         {{"\xFF\xFE" + utf16le(L"\x1A"
                                L"2")}},
         mark + "\x1A"
                "2"},
        {"code-page bytes, read as UTF-16 after all",
         {{"\xFF\xFE\xE7"
           "A"}},
         mark + "\xE4\x87\xA7"},
    };
    expect_file_reads(cases);
}

// Every read of a UTF-16LE stream stays in its size, and all of them
// together are the text.
TEST(Utf16Input, ReadsStayInTheirSize)
{
    std::wstring text;
    for (int i = 0; i < 3000; ++i) {
        text +=
            L"\x20AC\xD83D\xDC00"
            L"a\x0800\n";
    }
    const std::string expected = mark + windows_utf8(text);
    for (std::size_t size = 8; size <= 40; ++size) {
        SCOPED_TRACE("reads of " + std::to_string(size));
        FakeCalls w;
        w.file_reads = {{"\xFF\xFE" + utf16le(text)}};
        reader r(in);
        std::vector<std::string> pieces;
        EXPECT_EQ(platform_test::read_to_end(r, size, &pieces), expected);
        for (const std::string& p : pieces) {
            EXPECT_LE(p.size(), size);
        }
    }
    FakeCalls w;
    w.file_reads = {{"\xFF\xFE" + utf16le(text)}};
    reader r(in);
    std::vector<std::string> pieces;
    EXPECT_EQ(platform_test::read_to_end(r, 64 * kib, &pieces), expected);
    ASSERT_FALSE(pieces.empty());
    EXPECT_EQ(w.file_asked.front(), 2 * win32::most_units);
    EXPECT_LE(*std::max_element(w.file_asked.begin(), w.file_asked.end()), 2 * win32::most_units);
    EXPECT_EQ(pieces.front(), mark + windows_utf8(text.substr(0, win32::most_units - 1)));
}

// A day's answers as Windows PowerShell 5.1 saves them: far more than one
// read takes, coming in ReadFile pieces of odd sizes and of sizes about a
// read's, and handed on in reads of every kind of size.
TEST(Utf16Input, LongInputComesWholeWhateverItsPieces)
{
    std::wstring day;
    for (int n = 0; day.size() < 12'000; ++n) {
        day += L"1 1 " + std::to_wstring(1 + n % 9) +
               L" \x041C\x0430\x0440\x0438\x044F\r\ny\r\n"
               L"6 1 1 \x041C\x0430\x0440\x0438\x044F \x674E\x5A1C \xD842\xDFB7\x91CE\r\ny\r\n";
    }
    const std::string bytes = "\xFF\xFE" + utf16le(day);
    const std::string expected = mark + windows_utf8(day);
    for (const std::size_t piece :
         {std::size_t{1}, std::size_t{3}, std::size_t{4095}, std::size_t{8191}, std::size_t{8192},
          std::size_t{8193}, std::size_t{10'001}, bytes.size()}) {
        for (const std::size_t size : {std::size_t{8}, std::size_t{1001}, 64 * kib}) {
            SCOPED_TRACE(std::to_string(piece) + " bytes a ReadFile, reads of " +
                         std::to_string(size));
            FakeCalls w;
            for (std::size_t at = 0; at < bytes.size(); at += piece) {
                w.file_reads.push_back({bytes.substr(at, piece)});
            }
            EXPECT_EQ(read_all(size), expected);
        }
    }
}

// A first read no larger than the UTF-16 block, then reads of the size
// asked for.
TEST(FileRead, BytesAreReadInTheSizeAskedFor)
{
    FakeCalls w;
    w.file_reads = {{std::string(200'000, 'a')}};
    EXPECT_EQ(read_all(64 * kib), std::string(200'000, 'a'));
    ASSERT_GE(w.file_asked.size(), 3U);
    EXPECT_EQ(w.file_asked[0], 2 * win32::most_units);
    EXPECT_EQ(w.file_asked[1], 64 * kib);
}

// ----------------------------------------------------- console writes --

// A console that takes a few units a write is written on until all are
// out, in writes of a few KiB.
TEST(ConsoleWrite, WritesGoOnPastPartialWrites)
{
    std::string text;
    std::wstring shown;
    for (int i = 0; i < 5'000; ++i) {
        text += "\xF0\x9F\x90\x80\xD0\x9C\xD0\xB0\xD1\x80\xD0\xB8\xD1\x8F\n";
        shown += L"\xD83D\xDC00\x041C\x0430\x0440\x0438\x044F\r\n";
    }
    for (const std::size_t takes : {std::size_t{1}, std::size_t{3}, SIZE_MAX}) {
        SCOPED_TRACE("a console that takes " + std::to_string(takes) + " units a write");
        FakeCalls w;
        w.console_out = true;
        w.console_takes = takes;
        writer to(out);
        EXPECT_TRUE(write(to, text));
        EXPECT_TRUE(w.shown == shown);
        ASSERT_FALSE(w.console_writes.empty());
        EXPECT_LE(*std::max_element(w.console_writes.begin(), w.console_writes.end()),
                  win32::most_units);
    }
}

TEST(ConsoleWrite, WriteThatFailsFails)
{
    const std::string text(3 * win32::most_units, 'a');
    for (const int failing : {0, 1, 2}) {
        SCOPED_TRACE("write " + std::to_string(failing) + " fails");
        FakeCalls w;
        w.console_out = true;
        w.failing_console_write = failing;
        writer to(out);
        EXPECT_FALSE(write(to, text));
        EXPECT_EQ(w.console_writes.size(), static_cast<std::size_t>(failing) + 1);
        EXPECT_TRUE(w.written.empty());
    }
    // One that takes nothing, and would take nothing for ever.
    FakeCalls w;
    w.console_out = true;
    w.console_takes = 0;
    writer to(out);
    EXPECT_FALSE(write(to, "Ann"));
    EXPECT_EQ(w.console_writes.size(), 1U);
}

// A console opened for writing only (> CON) refuses GetConsoleMode, but
// WriteConsoleW works there. Another character device (NUL) refuses both,
// and is written as a file, from the first write on.
TEST(ConsoleWrite, CharacterDeviceIsTriedAsAConsole)
{
    const std::string text = "\xD0\x9C\xD0\xB0 \xF0\xA0\xAE\xB7\n";
    const std::wstring units = L"\x041C\x0430 \xD842\xDFB7\r\n";
    {
        SCOPED_TRACE("a console for writing only");
        FakeCalls w;
        w.out_type = FILE_TYPE_CHAR;
        writer to(out);
        EXPECT_TRUE(write(to, text));
        EXPECT_TRUE(write(to, text));
        EXPECT_TRUE(w.shown == units + units);
        EXPECT_TRUE(w.file_writes.empty());
    }
    {
        SCOPED_TRACE("a device that is no console");
        FakeCalls w;
        w.out_type = FILE_TYPE_CHAR;
        w.failing_console_write = 0;
        {
            writer to(out);
            EXPECT_TRUE(write(to, text));
            EXPECT_TRUE(write(to, text));
        }
        EXPECT_EQ(w.written, crlf(text + text));
        EXPECT_EQ(w.console_writes.size(), 1U);
    }
    {
        SCOPED_TRACE("a device that is no console, first given part of a character");
        FakeCalls w;
        w.out_type = FILE_TYPE_CHAR;
        w.failing_console_write = 0;
        writer to(out);
        EXPECT_TRUE(write(to, "\xD0"));
        EXPECT_TRUE(write(to, "\x9C\n"));
        EXPECT_EQ(w.written, "\xD0\x9C\r\n");
    }
    {
        SCOPED_TRACE("a console for writing only whose write fails later");
        FakeCalls w;
        w.out_type = FILE_TYPE_CHAR;
        w.failing_console_write = 1;
        writer to(out);
        EXPECT_TRUE(write(to, text));
        EXPECT_FALSE(write(to, text));
        EXPECT_TRUE(w.file_writes.empty());
    }
    for (const DWORD type : {DWORD{FILE_TYPE_DISK}, DWORD{FILE_TYPE_PIPE}}) {
        SCOPED_TRACE(type == FILE_TYPE_DISK ? "a file" : "a pipe");
        FakeCalls w;
        w.out_type = type;
        writer to(out);
        EXPECT_TRUE(write(to, text));
        EXPECT_EQ(w.written, crlf(text));
        EXPECT_TRUE(w.console_writes.empty());
    }
}

// ------------------------------------------------------- file writes --

// A pipe or a file that takes a few bytes a write is written on until all
// are out, in order, each line end as CR LF, in as few writes as the line
// ends allow.
TEST(FileWrite, WritesGoOnPastPartialWrites)
{
    std::string text;
    for (int n = 0; text.size() < 100'000; ++n) {
        text += std::to_string(n) + (n % 7 == 0 ? "\n\n" : " ");
    }
    for (const std::size_t takes : {std::size_t{1}, std::size_t{3}, std::size_t{4096}, SIZE_MAX}) {
        SCOPED_TRACE("a file that takes " + std::to_string(takes) + " bytes a write");
        FakeCalls w;
        w.file_takes = takes;
        writer to(out);
        EXPECT_TRUE(write(to, text));
        EXPECT_EQ(w.written, crlf(text));
    }
    FakeCalls w;
    writer to(out);
    const std::string block(32 * kib, '\n');
    EXPECT_TRUE(write(to, block));
    EXPECT_EQ(w.file_writes, std::vector<std::size_t>{64 * kib});
}

// More than a block's worth of line ends goes out in writes of at most
// 64 KiB, each line end whole in one of them.
TEST(FileWrite, LongWriteGoesOutIn64KiBPieces)
{
    const std::string text = "a" + std::string(40'000, '\n') + "b";
    FakeCalls w;
    writer to(out);
    EXPECT_TRUE(write(to, text));
    EXPECT_EQ(w.written, crlf(text));
    EXPECT_EQ(w.file_writes, (std::vector<std::size_t>{64 * kib - 1, 80'002 - 64 * kib + 1}));
}

TEST(FileWrite, WriteThatFailsFails)
{
    const std::string text(100'000, 'a');
    for (const int failing : {0, 1}) {
        SCOPED_TRACE("write " + std::to_string(failing) + " fails");
        FakeCalls w;
        w.file_takes = 40'000;
        w.failing_file_write = failing;
        writer to(out);
        EXPECT_FALSE(write(to, text));
        EXPECT_EQ(w.file_writes.size(), static_cast<std::size_t>(failing) + 1);
    }
    // One that takes nothing, and would take nothing for ever.
    FakeCalls w;
    w.file_takes = 0;
    writer to(out);
    EXPECT_FALSE(write(to, "Ann"));
    EXPECT_EQ(w.file_writes.size(), 1U);
}

// Only a line end is CR LF in a file too: every other control character
// is written as it is.
TEST(FileWrite, OnlyLineEndsBecomeCrLf)
{
    FakeCalls w;
    writer to(out);
    EXPECT_TRUE(write(to, "\t|\r|\x01|\x0B|\x0C|\x1A|\x1B|\x7F|\n|\n\n"));
    EXPECT_EQ(w.written, "\t|\r|\x01|\x0B|\x0C|\x1A|\x1B|\x7F|\r\n|\r\n\r\n");
}

// A fresh reader or writer on another stream starts afresh: nothing of
// the one before, neither its kind nor a character it split.
TEST(Streams, AnotherStreamStartsAfresh)
{
    {
        SCOPED_TRACE("a high half held from UTF-16LE, then another UTF-16LE stream");
        FakeCalls w;
        w.file_reads = {{"\xFF\xFE" + utf16le(L"a\xD83D")}, {utf16le(L"\xDC00")}};
        w.other_reads = {{"\xFF\xFE" + utf16le(L"\xDC00x")}};
        reader r(in);
        char block[64];
        ASSERT_EQ(r.read(block, sizeof block), 4);
        EXPECT_EQ(std::string(block, 4), mark + "a");
        EXPECT_EQ(platform_test::read_to_end(reader(other_in), sizeof block), mark + bad + "x");
    }
    {
        SCOPED_TRACE("UTF-16LE, then bytes");
        FakeCalls w;
        w.file_reads = {{"\xFF\xFE" + utf16le(L"ab")}};
        w.other_reads = {{"xy"}};
        EXPECT_EQ(platform_test::read_to_end(reader(in), 64), mark + "ab");
        EXPECT_EQ(platform_test::read_to_end(reader(other_in), 64), "xy");
    }
    {
        SCOPED_TRACE("a console for writing only holding part of a character, then NUL");
        FakeCalls w;
        w.out_type = FILE_TYPE_CHAR;
        writer to(out);
        EXPECT_TRUE(write(to, "a\xE2\x82"));
        writer nul(other_out);
        EXPECT_TRUE(nul.write("b\n", 2));
        EXPECT_TRUE(w.shown == L"a");
        EXPECT_EQ(w.other_written, "b\r\n");
    }
}

// ------------------------------------------------------ real handles --

using platform_test::Pipe;

// A file of its own in the temporary folder, gone with the object.
class TempFile {
public:
    explicit TempFile(std::string_view text = "")
    {
        char folder[MAX_PATH];
        if (GetTempPathA(sizeof folder, folder) == 0 ||
            GetTempFileNameA(folder, "hst", 0, name_) == 0) {
            throw std::runtime_error("GetTempFileNameA");
        }
        handle =
            CreateFileA(name_, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            throw std::runtime_error("CreateFileA");
        }
        DWORD put = 0;
        WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &put, nullptr);
        SetFilePointer(handle, 0, nullptr, FILE_BEGIN);
    }
    ~TempFile()
    {
        CloseHandle(handle);
        DeleteFileA(name_);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // What the file holds, read through a handle of its own.
    [[nodiscard]] std::string written() const
    {
        return file_bytes(name_);
    }

    HANDLE handle;

private:
    char name_[MAX_PATH] = {};
};

// The reader and the writer over Windows' own calls.
using real_reader = win32::reader<win32::calls>;
using real_writer = win32::writer<win32::calls>;

std::string read_real(HANDLE h, std::size_t size = 64 * kib)
{
    return platform_test::read_to_end(real_reader(h), size);
}

TEST(RealHandles, PipeIsReadToItsEnd)
{
    Pipe p;
    p.write("Ann B");
    p.write("o");
    p.close_writing();
    EXPECT_EQ(read_real(p.read_end, 8), "Ann Bo");
}

TEST(RealHandles, FileIsReadByteForByte)
{
    TempFile file("Ann\r\n\x1A Fran\xC3\xA7oise\r\n\xE7\x1A\r\n");
    EXPECT_EQ(read_real(file.handle), "Ann\r\n\x1A Fran\xC3\xA7oise\r\n\xE7\x1A\r\n");
}

// As Notepad saves "Unicode", and Windows PowerShell's > writes: a short
// session, and a day's answers, well over the 8 KiB that a read takes.
TEST(RealHandles, Utf16FileAndPipeComeAsUtf8)
{
    const std::wstring session =
        L"1 1 1 \x041C\x0430\x0440\x0438\x044F\r\ny\r\n2 1 2 \x674E \xD842\xDFB7\r\n";
    std::wstring day;
    while (day.size() < 10'000) {
        day += session;
    }
    for (const std::wstring& text : {session, day}) {
        for (const std::size_t size : {std::size_t{8}, 64 * kib}) {
            SCOPED_TRACE(std::to_string(text.size()) + " units, reads of " + std::to_string(size));
            const std::string expected = mark + windows_utf8(text);
            TempFile file("\xFF\xFE" + utf16le(text));
            EXPECT_EQ(read_real(file.handle, size), expected);
            Pipe p;
            p.write("\xFF");
            p.write("\xFE" + utf16le(text));
            p.close_writing();
            EXPECT_EQ(read_real(p.read_end, size), expected);
        }
    }
}

// A reader keeps its stream from one call to the next: UTF-16LE after
// the first read, two units a read here. A writer to a pipe writes each
// piece's bytes as they are, a character's split too.
TEST(RealHandles, ReaderAndWriterKeepTheirStreams)
{
    Pipe typed;
    typed.write("\xFF\xFE" + utf16le(L"\x041C \x0430"));
    typed.close_writing();
    real_reader r(typed.read_end);
    char block[8];
    EXPECT_EQ(r.read(block, sizeof block), 5);
    EXPECT_EQ(std::string(block, 5), mark + "\xD0\x9C");
    EXPECT_EQ(r.read(block, sizeof block), 3);
    EXPECT_EQ(std::string(block, 3), " \xD0\xB0");
    EXPECT_EQ(r.read(block, sizeof block), 0);
    Pipe shown;
    real_writer w(shown.write_end);
    EXPECT_TRUE(w.write("\xD0", 1));
    EXPECT_TRUE(w.write("\x9C\n", 2));
    shown.close_writing();
    EXPECT_EQ(read_real(shown.read_end), "\xD0\x9C\r\n");
}

TEST(RealHandles, ReadThatFailsFails)
{
    Pipe p;  // reading its write end is refused
    Pipe gone;
    HANDLE closed = gone.read_end;
    gone.close_reading();  // and now no handle is open there
    EXPECT_EQ(read_real(p.write_end), "<failed>");
    EXPECT_EQ(read_real(closed), "<failed>");
}

TEST(RealHandles, FileGetsEveryByteWithCrLf)
{
    std::string text;
    for (int n = 0; text.size() < 200'000; ++n) {
        text += std::to_string(n) + (n % 5 == 0 ? "\n" : "\t");
    }
    TempFile file;
    {
        real_writer to(file.handle);
        EXPECT_TRUE(to.write(text.data(), text.size()));
        EXPECT_TRUE(to.write("\xE2\x82", 2));  // bytes as they are
    }
    EXPECT_EQ(file.written(), crlf(text) + "\xE2\x82");
}

// A pipe that nobody reads any more (ERROR_BROKEN_PIPE, which wine gives as
// ERROR_NO_DATA: either fails the write), and a closed handle.
TEST(RealHandles, WriteThatFailsFails)
{
    Pipe unread;
    unread.close_reading();
    Pipe gone;
    HANDLE closed = gone.write_end;
    gone.close_writing();
    for (HANDLE h : {unread.write_end, closed}) {
        SCOPED_TRACE(h == closed ? "a closed handle" : "a pipe without a reader");
        real_writer to(h);
        EXPECT_FALSE(to.write("\nEnter the floor number : ", 26));
        EXPECT_FALSE(to.write("1\n", 2));
    }
}

// A message longer than the read, on a message-mode pipe, comes whole:
// the read that takes its first part fails with ERROR_MORE_DATA.
TEST(RealHandles, MessageLongerThanTheReadComesWhole)
{
    const std::wstring name =
        L"\\\\.\\pipe\\hostel-platform-test-" + std::to_wstring(GetCurrentProcessId());
    HANDLE server = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND,
                                     PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1,
                                     1 << 17, 1 << 17, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    HANDLE client = CreateFileW(name.c_str(), GENERIC_READ | FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(client, INVALID_HANDLE_VALUE);
    DWORD mode = PIPE_READMODE_MESSAGE;
    ASSERT_NE(SetNamedPipeHandleState(client, &mode, nullptr, nullptr), 0);
    std::string message;
    for (int n = 0; message.size() < 70'000; ++n) {
        message += "w" + std::to_string(n) + " ";
    }
    message.resize(70'000, ' ');
    const std::string last = "end ";
    std::thread sender([&] {
        DWORD put = 0;
        WriteFile(server, message.data(), static_cast<DWORD>(message.size()), &put, nullptr);
        WriteFile(server, last.data(), static_cast<DWORD>(last.size()), &put, nullptr);
        FlushFileBuffers(server);  // until the client has read it all
        CloseHandle(server);
    });
    const std::string got = read_real(client);
    sender.join();
    CloseHandle(client);
    EXPECT_EQ(got.size(), message.size() + last.size());
    EXPECT_TRUE(got == message + last);
}

}  // namespace
