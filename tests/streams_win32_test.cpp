// In-process tests of the Windows platform layer: the stream buffers on
// real pipes, files and a closed handle, and the console's text on consoles
// made here, which give and take UTF-16 as ReadConsoleW and WriteConsoleW do.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "console.h"
#include "console_fixture.h"
#include "platform.h"
#include "platform_win32.h"

namespace {

// The value is passed on as it stands and ownership stays with the caller. Once the HANDLE is
// closed, the result names a closed handle too, which is what the failure tests hand in.
platform::handle to_handle(HANDLE h)
{
    return reinterpret_cast<platform::handle>(h);
}

// ---------------------------------------------- the standard streams --

// An anonymous pipe; both ends are closed with it.
class Pipe {
public:
    Pipe()
    {
        if (CreatePipe(&read_end, &write_end, nullptr, 0) == 0) {
            throw std::runtime_error("CreatePipe");
        }
    }
    // Both helpers skip an end that is already closed, so a test may close either end early
    // without a second CloseHandle here.
    ~Pipe()
    {
        close_reading();
        close_writing();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    void write(std::string_view text) const
    {
        DWORD put = 0;
        // ASSERT_NE returns from this function alone, which is why it must return void. The test
        // that called it is marked as failed but runs on.
        ASSERT_NE(WriteFile(write_end, text.data(), static_cast<DWORD>(text.size()), &put, nullptr),
                  0);
        ASSERT_EQ(put, text.size());
    }
    // Closing sets the member to null, so a second call does nothing. A test that needs the stale
    // value has to copy it first.
    void close_reading()
    {
        if (read_end != nullptr) {
            CloseHandle(read_end);
            read_end = nullptr;
        }
    }
    void close_writing()
    {
        if (write_end != nullptr) {
            CloseHandle(write_end);
            write_end = nullptr;
        }
    }
    // What is left in the pipe, once it has no writer.
    [[nodiscard]] std::string left() const
    {
        std::string text;
        char block[4096];
        DWORD got = 0;
        // With the writer gone and the pipe empty, ReadFile returns 0 and the loop ends. While a
        // write end is still open it would wait for more instead, so close_writing() must come
        // first.
        while (ReadFile(read_end, block, sizeof block, &got, nullptr) != 0 && got > 0) {
            text.append(block, got);
        }
        return text;
    }

    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
};

// A file of its own in the temporary folder, gone with the object.
class TempFile {
public:
    TempFile()
    {
        char folder[MAX_PATH];
        // Given 0 as its number, GetTempFileNameA picks an unused name and creates the file, so no
        // other object gets the same one. The CreateFileA below then opens that existing file.
        if (GetTempPathA(sizeof folder, folder) == 0 ||
            GetTempFileNameA(folder, "hst", 0, name_) == 0) {
            throw std::runtime_error("GetTempFileNameA");
        }
        // Both share flags are needed: written() opens the file a second time while this handle,
        // which has write access, is still open.
        handle_ =
            CreateFileA(name_, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle_ == INVALID_HANDLE_VALUE) {
            throw std::runtime_error("CreateFileA");
        }
    }
    // Once the delegated constructor has finished the object counts as built, so the destructor
    // would run even if this body threw.
    explicit TempFile(std::string_view text) : TempFile()
    {
        DWORD put = 0;
        WriteFile(handle_, text.data(), static_cast<DWORD>(text.size()), &put, nullptr);
        // The write leaves the file pointer after the text. Without this step the first read
        // through handle() would meet the end of the file at once.
        SetFilePointer(handle_, 0, nullptr, FILE_BEGIN);
    }
    ~TempFile()
    {
        // The close has to come first: the handle was opened without FILE_SHARE_DELETE, so the
        // file can't be deleted while it is open.
        CloseHandle(handle_);
        DeleteFileA(name_);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    [[nodiscard]] platform::handle handle() const
    {
        return to_handle(handle_);
    }
    // What the file holds, read through a handle of its own.
    [[nodiscard]] std::string written() const
    {
        // A second handle has its own file pointer, starting at 0, so looking at the file doesn't
        // move the place where handle_ writes next. It must share writing, because handle_ already
        // holds that access.
        const HANDLE h = CreateFileA(name_, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        std::string text;
        char block[4096];
        DWORD got = 0;
        // At the end of a file ReadFile succeeds with 0 bytes, unlike on a pipe without a writer,
        // so it is `got > 0` that ends this loop.
        while (ReadFile(h, block, sizeof block, &got, nullptr) != 0 && got > 0) {
            text.append(block, got);
        }
        CloseHandle(h);
        return text;
    }

private:
    char name_[MAX_PATH] = {};
    HANDLE handle_;
};

// A pipe whose writer has closed it has ended; it has not failed.
TEST(InputBuffer, ReadsAPipeToItsEnd)
{
    Pipe p;
    p.write("Ann B");
    // "Bo" is split over two writes: the end of a write must not be taken for the end of a word.
    p.write("o");
    p.close_writing();
    std::stringbuf out;
    FromHandle from(to_handle(p.read_end), &out);
    EXPECT_EQ(console::read_word().text, "Ann");
    EXPECT_EQ(console::read_word().text, "Bo");
    EXPECT_EQ(how_it_ends(console::read_answer), "ended");
}

// Bytes as they are: no line end is changed, a Ctrl-Z in a file is a byte
// like any other, and a byte of a code page stays that byte.
TEST(InputBuffer, ReadsAFileByteForByte)
{
    // The carriage return and line feed part the words, so "Ann\r\n" gives "Ann". The lone \xE7 is
    // not valid UTF-8, yet must come through unchanged, together with the \x1A after it.
    TempFile file("Ann\r\n\x1A Fran\xC3\xA7oise\r\n\xE7\x1A\r\n");
    std::stringbuf out;
    FromHandle from(file.handle(), &out);
    EXPECT_EQ(console::read_word().text, "Ann");
    EXPECT_EQ(console::read_word().text, "\x1A");
    EXPECT_EQ(console::read_word().text, "Fran\xC3\xA7oise");
    EXPECT_EQ(console::read_word().text, "\xE7\x1A");
    EXPECT_EQ(how_it_ends(console::read_word), "ended");
}

TEST(InputBuffer, ReadThatFailsEndsTheInputAsFailedEveryTime)
{
    Pipe p;  // reading its write end is refused
    Pipe gone;
    // The value is copied before close_reading() sets the member to null. No new handle should be
    // opened before the reads below, since Windows may give the same value out again.
    const HANDLE closed = gone.read_end;
    gone.close_reading();  // and now no handle is open there
    struct FailCase {
        const char* what;
        HANDLE h;
    };
    for (const FailCase& c :
         {FailCase{"a pipe's write end", p.write_end}, FailCase{"a closed handle", closed}}) {
        SCOPED_TRACE(c.what);
        std::stringbuf out;
        FromHandle from(to_handle(c.h), &out);
        // The second call, through a different function, checks that the failure is remembered and
        // isn't turned into an ordinary end of input.
        EXPECT_EQ(how_it_ends(console::read_word), "failed");
        EXPECT_EQ(how_it_ends(console::read_answer), "failed");
    }
}

TEST(OutputBuffer, WritesEveryPieceInOrderWithEachLineEndAsCrLf)
{
    TempFile file;
    std::string expected;
    {
        ToHandle to(file.handle());
        // Pieces of every length up to three blocks, with line ends at their
        // starts, their ends and in between, and blocks of line ends alone,
        // which take twice their size once written.
        for (std::size_t n = 1; expected.size() < 8 * console::output_block; n = n * 7 % 100'003) {
            std::string piece(n, static_cast<char>('a' + n % 26));
            // The step is at least 1, so the loop ends. For n = 7 it starts at 2 and steps by 8,
            // which gives "hh\nhhhh"; for n = 1 it starts past the piece and changes nothing.
            for (std::size_t at = n % 5; at < n; at += n % 97 + 1) {
                piece[at] = '\n';
            }
            // Powers of 7 are never multiples of 3, so this case can only come up after the wrap,
            // first at n = 17'646.
            if (n % 3 == 0) {
                piece.assign(n, '\n');
            }
            console::put(piece);
            std::cout << n;
            expected += piece + std::to_string(n);
        }
        // What is still short of a full block reaches the file only through this flush, so it has
        // to succeed before the file is compared.
        EXPECT_TRUE(std::cout.flush());
    }
    std::string crlf;
    for (const char c : expected) {
        // The expected text holds no carriage return of its own, so each one in the file must come
        // from a line end. The expansion is done here, apart from the code under test.
        crlf += c == '\n' ? "\r\n" : std::string(1, c);
    }
    const std::string written = file.written();
    ASSERT_EQ(written.size(), crlf.size());
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both long strings; the size
    // check before it still reports the two lengths.
    EXPECT_TRUE(written == crlf);
}

TEST(OutputBuffer, PipeGetsTheBytesAsTheyAreButForLineEnds)
{
    Pipe p;
    {
        ToHandle to(to_handle(p.write_end));
        console::put("\nEnter name 1 : ");
        // show() spells out control characters where put() leaves text alone: \x1B comes out as ^[
        // and \xC2\x9B, which is U+009B, as M-^[. The accented letter and the lone \xE7 pass
        // unchanged.
        console::show("Fran\xC3\xA7oise\xE7\x1B\xC2\x9B");
        console::put("\n");
        EXPECT_TRUE(std::cout.flush());
    }
    // Without this close, left() would wait for more input after the last byte.
    p.close_writing();
    EXPECT_EQ(p.left(), "\r\nEnter name 1 : Fran\xC3\xA7oise\xE7^[M-^[\r\n");
}

// A pipe that nobody reads any more (ERROR_NO_DATA), and a closed handle.
TEST(OutputBuffer, FailedWriteMarksTheStreamBadAndNothingIsWrittenAfterIt)
{
    Pipe unread;
    unread.close_reading();
    Pipe gone;
    const HANDLE closed = gone.write_end;
    gone.close_writing();
    for (const HANDLE h : {unread.write_end, closed}) {
        SCOPED_TRACE(h == closed ? "a closed handle" : "a pipe without a reader");
        ToHandle to(to_handle(h));
        console::put("\nEnter the floor number : ");
        EXPECT_FALSE(std::cout.flush());
        // Clearing resets only the state of std::cout. The flush below must still fail, so the
        // stream can't be brought back by clearing it.
        std::cout.clear();
        console::put("\nEnter the room number : ");
        EXPECT_FALSE(std::cout.flush());
    }
    // Called directly, without a stream buffer between, the layer reports the failure as -1 and
    // not as a count of bytes.
    EXPECT_EQ(platform::write(to_handle(unread.write_end), "1\n", 2), -1);
}

TEST(InputBuffer, FailedOutputEndsTheNextReadAndNothingMoreIsRead)
{
    Pipe in;
    in.write("Ann Bob ");
    in.close_writing();
    Pipe unread;
    unread.close_reading();
    // `from` is given the address of this buffer, so the buffer is declared first and destroyed
    // last.
    console::output_buffer out(to_handle(unread.write_end));
    FromHandle from(to_handle(in.read_end), &out);
    console::put("\nEnter name 1 : ");
    EXPECT_EQ(how_it_ends(console::read_word), "failed");
    EXPECT_FALSE(std::cout.good());
    // The prompt sits in the buffer until read_word() flushes it, and that flush fails. All eight
    // bytes are still in the pipe, so the input wasn't touched.
    EXPECT_EQ(in.left(), "Ann Bob ");
}

// ---------------------------------------------------- the console's text --

std::string utf8(std::u32string_view text)
{
    // The lead byte carries the top bits and each later byte six more: U+20AC gives 0xE0 | 2, 0x80
    // | 0x02 and 0x80 | 0x2C, that is E2 82 AC. Nothing is checked, so surrogates must not be
    // passed in.
    std::string out;
    for (const char32_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

const std::string replacement = utf8(U"\uFFFD");

// A console in line mode: each read gives at most the rest of the line
// being read, and no more units than it is asked for.
class TypedConsole {
public:
    // No line may be empty: a read of it would return 0, which means the end of input.
    explicit TypedConsole(std::vector<std::wstring> lines) : lines_(std::move(lines)) {}

    std::ptrdiff_t operator()(wchar_t* units, std::size_t size)
    {
        // The size is noted before anything else, so reads that fail or meet the end are counted
        // too.
        asked.push_back(size);
        if (fails_) {
            return -1;
        }
        if (line_ == lines_.size()) {
            return 0;
        }
        const std::wstring& line = lines_[line_];
        // Asked for 3 units of "Ann\r\n", this gives "Ann" and leaves at_ at 3; the next read
        // gives "\r\n" and moves on to the next line. One read never joins two lines.
        const std::size_t n = std::min(size, line.size() - at_);
        std::copy_n(line.data() + at_, n, units);
        at_ += n;
        if (at_ == line.size()) {
            ++line_;
            at_ = 0;
        }
        return static_cast<std::ptrdiff_t>(n);
    }
    void fail_from_now()
    {
        fails_ = true;
    }

    std::vector<std::size_t> asked;  // the size of each read

private:
    std::vector<std::wstring> lines_;
    std::size_t line_ = 0;
    std::size_t at_ = 0;
    bool fails_ = false;
};

// The bytes of every read, `size` bytes at most each, up to the end of input.
std::vector<std::string> read_all(TypedConsole& console, std::size_t size)
{
    std::vector<std::string> reads;
    // The 16 extra bytes are a guard. They are never reset between reads, so one check at the end
    // finds an overrun by any of them.
    std::string block(size + 16, '#');
    for (;;) {
        const std::ptrdiff_t got =
            platform::console_text::read(std::ref(console), block.data(), size);
        if (got <= 0) {
            EXPECT_EQ(got, 0);
            EXPECT_EQ(block.substr(size), std::string(16, '#')) << "a read went past its size";
            return reads;
        }
        reads.emplace_back(block.data(), static_cast<std::size_t>(got));
    }
}

std::string joined(const std::vector<std::string>& reads)
{
    std::string all;
    for (const std::string& r : reads) {
        all += r;
    }
    return all;
}

TEST(ConsoleText, ReadsWhatIsTypedAsUtf8)
{
    struct ReadCase {
        const char* what;
        std::vector<std::wstring> lines;
        std::string bytes;
    };
    // Each surrogate without its partner becomes one U+FFFD, so a swapped pair gives two. In the
    // Ctrl-Z rows "Bob" must never appear: the input has ended before that line.
    const ReadCase cases[] = {
        {"plain words", {L"1 2\r\n", L"Ann\r\n"}, "1 2\r\nAnn\r\n"},
        {"an accented name, 10 bytes", {L"Fran\u00E7oise\r\n"}, "Fran\xC3\xA7oise\r\n"},
        {"a Cyrillic name", {L"\u041C\u0430\u0440\u0438\u044F\r\n"}, utf8(U"Мария\r\n")},
        {"a character past U+FFFF", {L"\U0001F600\r\n"}, "\xF0\x9F\x98\x80\r\n"},
        {"a high surrogate alone", {L"A\xD83D\r\n"}, "A" + replacement + "\r\n"},
        {"a low surrogate alone",
         {L"\xDE00"
          L"B\r\n"},
         replacement + "B\r\n"},
        {"the halves of a pair swapped", {L"\xDE00\xD83D\r\n"}, replacement + replacement + "\r\n"},
        {"Ctrl-Z inside a line is a character", {L"A\x1A\r\n"}, "A\x1A\r\n"},
        {"Ctrl-Z at the start of a line ends the input",
         {L"Ann\r\n", L"\x1A\r\n", L"Bob\r\n"},
         "Ann\r\n"},
        {"Ctrl-Z as the first line", {L"\x1A\r\n", L"Bob\r\n"}, ""},
        {"a control character, and U+009B", {L"\x1B[A\x9B\r\n"}, "\x1B[A\xC2\x9B\r\n"},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        TypedConsole console(c.lines);
        EXPECT_EQ(joined(read_all(console, console::input_block)), c.bytes);
    }
}

// Reads of every size cut the text at every point: a pair cut by a read is
// completed, never turned into U+FFFD, and no read passes its size, though
// characters of three bytes come from a single unit each.
TEST(ConsoleText, ReadsOfAnySizeKeepPairsWholeAndStayInTheirSize)
{
    const std::u32string text = U"\U0001F600a\U0001F600\U00010348\u20AC\u20AC\u20ACb\U0001F600\r\n";
    std::wstring units;
    for (const char32_t c : text) {
        if (c < 0x10000) {
            units += static_cast<wchar_t>(c);
        } else {
            // For U+1F600 the offset is 0xF600: its top bits, 0x3D, give 0xD83D and its low ten
            // bits, 0x200, give 0xDE00.
            units += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
            units += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    // The first line is 15 units but 29 bytes, so the smaller sizes must split it over several
    // reads, while from 29 on its bytes would fit in one.
    for (std::size_t size = 8; size <= 40; ++size) {
        SCOPED_TRACE("reads of " + std::to_string(size) + " bytes");
        TypedConsole console({units, L"Ann\r\n"});
        const std::vector<std::string> reads = read_all(console, size);
        EXPECT_EQ(joined(reads), utf8(text) + "Ann\r\n");
        for (const std::string& r : reads) {
            EXPECT_LE(r.size(), size);
        }
    }
}

TEST(ConsoleText, ReadsStayAFewKiBOfUtf16)
{
    TypedConsole console({std::wstring(100'000, L'\u20AC') + L"\r\n"});
    const std::vector<std::string> reads = read_all(console, console::input_block);
    // Each of the 100'000 characters is one unit but three bytes; the line end adds two.
    EXPECT_EQ(joined(reads).size(), 3 * 100'000 + 2);
    EXPECT_LE(*std::max_element(console.asked.begin(), console.asked.end()),
              platform::console_text::most_units);
}

TEST(ConsoleText, ReadThatFailsFails)
{
    char block[64];
    {
        SCOPED_TRACE("the read");
        TypedConsole console({L"Ann\r\n"});
        console.fail_from_now();
        EXPECT_EQ(platform::console_text::read(std::ref(console), block, sizeof block), -1);
    }
    {
        SCOPED_TRACE("the read that completes a pair");
        TypedConsole console({L"\U0001F600\r\n"});
        // The first call hands over only 0xD83D, the high half, and then makes the console fail.
        // The read for the low half therefore fails, and the result must be -1, not U+FFFD for the
        // half already read.
        const auto first_fails = [&console](wchar_t* units, std::size_t size) {
            const std::ptrdiff_t got = console(units, std::min<std::size_t>(size, 1));
            console.fail_from_now();
            return got;
        };
        EXPECT_EQ(platform::console_text::read(first_fails, block, sizeof block), -1);
    }
}

// A console that takes at most `most` units a write, and fails the write
// numbered `failing` (counted from 1; 0: none).
class Screen {
public:
    explicit Screen(std::size_t most = SIZE_MAX, std::size_t failing = 0)
        : most_(most), failing_(failing)
    {
    }
    std::ptrdiff_t operator()(const wchar_t* units, std::size_t size)
    {
        asked.push_back(size);
        // The size has just been added, so asked.size() is the number of this write, at least 1; a
        // `failing_` of 0 never matches.
        if (asked.size() == failing_) {
            return -1;
        }
        const std::size_t n = std::min(size, most_);
        shown.append(units, n);
        return static_cast<std::ptrdiff_t>(n);
    }

    std::wstring shown;              // everything written
    std::vector<std::size_t> asked;  // the size of each write

private:
    std::size_t most_;
    std::size_t failing_;
};

// The result counts the UTF-8 bytes taken from `text`, not the units shown. A four-byte character
// returns 4 though the screen gets two units.
std::ptrdiff_t write(Screen& screen, std::string_view text)
{
    return platform::console_text::write(std::ref(screen), text.data(), text.size());
}

TEST(ConsoleText, WritesUtf8AsUtf16)
{
    struct WriteCase {
        const char* what;
        std::string bytes;
        std::wstring shown;
    };
    const std::wstring bad(1, L'\uFFFD');
    // Bytes that form no character are replaced one by one: the overlong row has five bytes and
    // gives five U+FFFD. A cut character ends at the line feed, which still becomes a line end of
    // its own.
    const WriteCase cases[] = {
        {"line ends", "\nEnter name 1 : \n\n", L"\r\nEnter name 1 : \r\n\r\n"},
        {"a Cyrillic name", utf8(U"Мария"), L"\u041C\u0430\u0440\u0438\u044F"},
        {"a character past U+FFFF", "\xF0\x9F\x98\x80", L"\xD83D\xDE00"},
        {"U+009B in caret notation", "M-^[", L"M-^["},
        {"a byte of a code page", "Fran\xE7oise", L"Fran" + bad + L"oise"},
        {"bytes that lead nothing", "\x80\xBF\xC0\xC1\xF5\xFF", std::wstring(6, L'\uFFFD')},
        {"an overlong form", "\xC0\xAF\xE0\x80\xAF", std::wstring(5, L'\uFFFD')},
        {"a surrogate in UTF-8", "\xED\xA0\x80", std::wstring(3, L'\uFFFD')},
        {"past U+10FFFF", "\xF4\x90\x80\x80", std::wstring(4, L'\uFFFD')},
        {"a character cut before a line end", "\xE2\x82\n", bad + bad + L"\r\n"},
        {"the last of each length", "\x7F\xDF\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF",
         L"\x7F\x07FF\xFFFF\xDBFF\xDFFF"},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.what);
        Screen screen;
        EXPECT_EQ(write(screen, c.bytes), static_cast<std::ptrdiff_t>(c.bytes.size()));
        EXPECT_TRUE(screen.shown == c.shown);
    }
}

// The caller hands over what a write did not take with what follows, as
// the output buffer does: a character cut between two blocks comes out
// whole, wherever the cut is.
TEST(ConsoleText, CharacterCutByTheEndOfABlockIsWrittenWithTheNext)
{
    const std::string text = utf8(U"Мария \U0001F600\u20AC\n") + "\xE7!";
    Screen whole;
    ASSERT_EQ(write(whole, text), static_cast<std::ptrdiff_t>(text.size()));
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        SCOPED_TRACE("cut after byte " + std::to_string(cut));
        Screen screen;
        const std::ptrdiff_t taken = write(screen, text.substr(0, cut));
        ASSERT_GE(taken, 0);
        // At most three bytes of a four-byte character can be held back. The one here starts after
        // byte 11, so a cut after byte 14 may leave `taken` at 11.
        ASSERT_GE(taken + 3, static_cast<std::ptrdiff_t>(cut));
        const std::string rest = text.substr(static_cast<std::size_t>(taken));
        EXPECT_EQ(write(screen, rest), static_cast<std::ptrdiff_t>(rest.size()));
        EXPECT_TRUE(screen.shown == whole.shown);
    }
    Screen screen;
    EXPECT_EQ(write(screen, "ab\xF0\x9F\x98"), 2);
    // A lone lead byte may still be completed, so 0 here means that nothing was taken yet, not
    // that the write failed.
    EXPECT_EQ(write(screen, "\xF0"), 0);
    EXPECT_TRUE(screen.shown == L"ab");
}

TEST(ConsoleText, WritesGoOnPastPartialWritesInChunksOfAFewKiB)
{
    std::string text;
    std::wstring shown;
    // Each round adds 15 bytes and 9 units, so the text comes to 300'000 bytes and 180'000 units,
    // line ends included.
    for (int i = 0; i < 20'000; ++i) {
        text += utf8(U"\U0001F600Мария\n");
        shown += L"\xD83D\xDE00\u041C\u0430\u0440\u0438\u044F\r\n";
    }
    // Taking one unit at a time stops the console between the halves of a pair and between \r and
    // \n, and the write must resume right there. SIZE_MAX lets each chunk through whole.
    for (const std::size_t most : {std::size_t{1}, std::size_t{3}, SIZE_MAX}) {
        SCOPED_TRACE("a console that takes " + std::to_string(most) + " units a write");
        Screen screen(most);
        EXPECT_EQ(write(screen, text), static_cast<std::ptrdiff_t>(text.size()));
        EXPECT_TRUE(screen.shown == shown);
        EXPECT_LE(*std::max_element(screen.asked.begin(), screen.asked.end()),
                  platform::console_text::most_units);
    }
}

TEST(ConsoleText, WriteThatFailsFails)
{
    // Each letter is one unit and no write may pass most_units, so at least three writes are
    // needed and the second is sure to be reached.
    const std::string text(3 * platform::console_text::most_units, 'a');
    for (const std::size_t failing : {std::size_t{1}, std::size_t{2}}) {
        SCOPED_TRACE("write " + std::to_string(failing) + " fails");
        Screen screen(SIZE_MAX, failing);
        // When the second write fails the first has already been shown, yet the result is -1 and
        // not the count so far. The number of writes shows that none follows the failure.
        EXPECT_EQ(write(screen, text), -1);
        EXPECT_EQ(screen.asked.size(), failing);
    }
    // A console that takes 0 units makes no headway, so it has to count as a failure; trying again
    // would never end.
    Screen takes_nothing(0);
    EXPECT_EQ(write(takes_nothing, "Ann"), -1);
}

}  // namespace
