// The Windows layer's reader and writer over Win32 calls made of strings,
// which give what a test says, take writes in part, fail and abort on cue.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "../platform_test.h"
#include "layer_test.h"  // <windows.h> first, as the layer includes it

namespace {

using namespace layer_test;

// ------------------------------------------- Win32 calls of strings --

// The fake's handles: addresses that no real handle has.
char streams[4];
void* const in = &streams[0];
void* const out = &streams[1];
void* const other_in = &streams[2];
void* const other_out = &streams[3];

// The Win32 calls for a reader and a writer made over this type: they act
// on the one object of it that lives. The input handle `in` is a file
// (ReadFile) or a console (ReadConsoleW); the output handle `out` is a file
// (WriteFile), a console (WriteConsoleW), or a character device that
// GetConsoleMode refuses. `other_in` is a file, and `other_out` a character
// device that is no console (NUL). What a read leaves of the room it was
// given is filled with bytes and units that it did not give: where Ctrl-C
// aborts a console read, with the Ctrl-Z that an earlier read left there.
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
        w.error_ = ERROR_SUCCESS;  // as calls::read_console clears it
        const bool aborted = !w.console_reads.empty() && w.console_reads.front().aborted;
        std::fill_n(units, size, aborted ? L'\x1A' : L'\xDC00');
        if (w.console_reads.empty()) {
            return TRUE;
        }
        ConsoleRead& next = w.console_reads.front();
        if (next.fails) {
            w.console_reads.pop_front();
            return fail(ERROR_NOT_ENOUGH_MEMORY);
        }
        if (aborted) {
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

    static BOOL write(HANDLE h, const char* data, DWORD size, DWORD* put)  // WriteFile
    {
        FakeCalls& w = *current;
        *put = 0;
        if (call() && h == other_out) {
            w.other_written.append(data, size);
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
        w.written.append(data, n);
        *put = static_cast<DWORD>(n);
        return TRUE;
    }

    static BOOL write(HANDLE h, const wchar_t* units, DWORD size, DWORD* put)  // WriteConsoleW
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

    static bool is_console(HANDLE h)
    {
        const FakeCalls& w = *current;
        return call() && ((h == in && w.console_in) || (h == out && w.console_out));
    }

    static DWORD last_error()
    {
        return current->error_;
    }
    // For a test: what the calls after a failure leave as the last error.
    static void leave_last_error(DWORD error)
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

// Names in every script are read whole, and a name that was read goes back
// to the console as it was typed.
TEST(ConsoleRead, NamesInEveryScriptComeBackWhole)
{
    for (const std::wstring& name : names) {
        SCOPED_TRACE(reference::utf8(name));
        FakeCalls w;
        w.console_in = true;
        w.console_out = true;
        w.console_reads = {{L"1 1 1 " + name + L"\r\n"}};
        const std::string read = read_all();
        EXPECT_EQ(read, "1 1 1 " + reference::utf8(name) + "\r\n");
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
        // A line longer than a call comes in several: a Ctrl-Z first in a
        // later one is inside the line.
        {"Ctrl-Z first in the second call of a line",
         {{std::wstring(win32::most_units, L'a') + L"\x1A b\r\n"}, {L"Bob\r\n"}},
         std::string(win32::most_units, 'a') + "\x1A b\r\nBob\r\n"},
        {"Ctrl-Z first in the third call of a line",
         {{std::wstring(2 * win32::most_units, L'a') + L"\x1A\r\n"}, {L"Bob\r\n"}},
         std::string(2 * win32::most_units, 'a') + "\x1A\r\nBob\r\n"},
        {"Ctrl-Z after a line that ended with its call",
         {{std::wstring(win32::most_units - 2, L'a') + L"\r\n"}, {L"\x1A\r\n"}, {L"Bob\r\n"}},
         std::string(win32::most_units - 2, 'a') + "\r\n"},
        {"Ctrl-Z first in the call after a pair's high half",
         {{L"a\xD83D"}, {L"\x1A\r\n"}},
         "a" + bad + "\x1A\r\n"},
        {"control characters, and U+009B", {{L"\x1B[A\x9B\r\n"}}, "\x1B[A\xC2\x9B\r\n"},
    });
}

// Once Ctrl-Z has ended the input, the console is read no more, though
// the reads after it are given something.
TEST(ConsoleRead, NothingIsReadAfterCtrlZ)
{
    FakeCalls w;
    w.console_in = true;
    w.console_reads = {{L"Ann\r\n"}, {L"\x1A\r\n"}, {L"Bob\r\n"}};
    reader r(in);
    char block[64];
    EXPECT_EQ(r.read(block, sizeof block), 5);
    EXPECT_EQ(r.read(block, sizeof block), 0);
    EXPECT_EQ(r.read(block, sizeof block), 0);
    EXPECT_EQ(w.console_asked.size(), 2U);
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
        EXPECT_EQ(read_all(size), reference::utf8(typed) + "Ann\r\n");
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
            EXPECT_EQ(read_all(size), mark + reference::utf8(text));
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
        {"a session", {{utf16}}, mark + reference::utf8(session)},
        {"the mark alone", {{"\xFF\xFE"}}, mark},
        {"the mark a byte at a time",
         {{"\xFF"}, {"\xFE"}, {utf16.substr(2)}},
         mark + reference::utf8(session)},
        {"FF, then the rest", {{"\xFF"}, {utf16.substr(1)}}, mark + reference::utf8(session)},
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
    const std::string expected = mark + reference::utf8(text);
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
    EXPECT_EQ(pieces.front(), mark + reference::utf8(text.substr(0, win32::most_units - 1)));
}

// Reads that fill the reader's block of units to the last: the mark's FF
// alone in the first ReadFile, and the rest in the next; and an odd byte
// 00 held, then as much as a read takes. Each read gives exactly the
// block's units, no more, whatever the room of the read asked for.
TEST(Utf16Input, ReadThatFillsTheBlockGivesItsUnitsAndNoMore)
{
    const std::size_t most = win32::most_units;
    std::wstring text = L"A\x4E00";  // "A" 00, then 00 4E
    while (text.size() < 3 * most) {
        text += L"\x20AC\x0430z";
    }
    const std::string bytes = "\xFF\xFE" + utf16le(text);
    struct Split {
        const char* what;
        std::size_t first;  // the bytes of the first ReadFile
        std::size_t piece;  // the read that the block fills
        std::string block;  // what it gives
    };
    const Split splits[] = {
        {"FF alone", 1, 0, mark + reference::utf8(text.substr(0, most - 1))},
        {"an odd byte 00 held", 5, 1, reference::utf8(text.substr(1, most))},
    };
    for (const Split& c : splits) {
        for (const std::size_t size : {3 * most, 64 * kib}) {
            SCOPED_TRACE(std::string(c.what) + ", reads of " + std::to_string(size));
            FakeCalls w;
            w.file_reads = {{bytes.substr(0, c.first)}, {bytes.substr(c.first)}};
            std::vector<std::string> pieces;
            EXPECT_EQ(platform_test::read_to_end(reader(in), size, &pieces),
                      mark + reference::utf8(text));
            ASSERT_GT(pieces.size(), c.piece);
            EXPECT_EQ(pieces[c.piece], c.block);
        }
    }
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
    const std::string expected = mark + reference::utf8(day);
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
    // The largest block that the console writes, all line ends, in one.
    FakeCalls w;
    writer to(out);
    const std::string block(platform::most_written, '\n');
    EXPECT_TRUE(write(to, block));
    EXPECT_EQ(w.file_writes, std::vector<std::size_t>{2 * platform::most_written});
}

// More line ends than the largest block goes out in writes of at most
// twice its size, each line end whole in one of them.
TEST(FileWrite, LongerWriteGoesOutInPieces)
{
    const std::string text = "a" + std::string(40'000, '\n') + "b";
    const std::size_t most = 2 * platform::most_written;
    FakeCalls w;
    writer to(out);
    EXPECT_TRUE(write(to, text));
    EXPECT_EQ(w.written, crlf(text));
    EXPECT_EQ(w.file_writes, (std::vector<std::size_t>{most - 1, 80'002 - most + 1}));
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

// A read or a write that failed keeps the Win32 error of its call, for the
// line that says why, whatever the calls after it leave as the last error.
// A write that took nothing has no error of its own: ERROR_WRITE_FAULT.
TEST(Streams, FailureKeepsTheErrorOfItsCall)
{
    struct Read {
        const char* what;
        std::deque<FakeCalls::FileRead> file;
        std::deque<FakeCalls::ConsoleRead> console;
        DWORD error;
    };
    const Read reads[] = {
        {"a read refused", {{"Ann "}, {"", ERROR_ACCESS_DENIED}}, {}, ERROR_ACCESS_DENIED},
        {"the read after FF", {{"\xFF"}, {"", ERROR_INVALID_HANDLE}}, {}, ERROR_INVALID_HANDLE},
        {"a UTF-16LE read",
         {{"\xFF\xFE" + utf16le(L"Ann ")}, {"", ERROR_ACCESS_DENIED}},
         {},
         ERROR_ACCESS_DENIED},
        {"a console read", {}, {{L"Ann\r\n"}, {{}, false, true}}, ERROR_NOT_ENOUGH_MEMORY},
    };
    for (const Read& c : reads) {
        SCOPED_TRACE(c.what);
        FakeCalls w;
        w.console_in = !c.console.empty();
        w.file_reads = c.file;
        w.console_reads = c.console;
        reader r(in);
        const std::string got = platform_test::read_to_end(r, 64);
        EXPECT_EQ(got.substr(got.size() - 8), "<failed>");
        FakeCalls::leave_last_error(ERROR_SUCCESS);
        EXPECT_EQ(r.error, c.error);
    }
    struct Write {
        const char* what;
        bool console;
        int failing;        // the write (from 0) that fails, or -1
        std::size_t takes;  // the most that a write takes
        DWORD error;
    };
    const Write writes[] = {
        {"a file write fails", false, 1, 4'000, ERROR_BROKEN_PIPE},
        {"a file write takes nothing", false, -1, 0, ERROR_WRITE_FAULT},
        {"a console write fails", true, 1, SIZE_MAX, ERROR_INVALID_HANDLE},
        {"a console write takes nothing", true, -1, 0, ERROR_WRITE_FAULT},
    };
    const std::string text(3 * win32::most_units, 'a');
    for (const Write& c : writes) {
        SCOPED_TRACE(c.what);
        FakeCalls w;
        w.console_out = c.console;
        (c.console ? w.failing_console_write : w.failing_file_write) = c.failing;
        (c.console ? w.console_takes : w.file_takes) = c.takes;
        writer to(out);
        EXPECT_FALSE(write(to, text));
        FakeCalls::leave_last_error(ERROR_SUCCESS);
        EXPECT_EQ(to.error, c.error);
    }
}

}  // namespace
