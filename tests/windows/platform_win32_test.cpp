// The Windows layer on Windows only: Windows' own conversions agree with
// the tables and the plain conversions that the other tests hold the layer
// to, and the reader and the writer over Windows' own calls, on real pipes,
// files, a message-mode pipe and closed handles.

#include <gtest/gtest.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "../platform_test.h"
#include "layer_test.h"  // <windows.h> first, as the layer includes it

namespace {

using namespace layer_test;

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

// The tables, the names and the plain conversions say what Windows says.
TEST(WindowsConversion, AgreesWithTheTablesAndThePlainConversions)
{
    for (const Both& c : both_ways) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(windows_utf8(c.units), c.bytes);
        EXPECT_TRUE(windows_utf16(c.bytes) == c.units);
    }
    for (const std::wstring& name : names) {
        SCOPED_TRACE(reference::utf8(name));
        EXPECT_EQ(windows_utf8(name), reference::utf8(name));
        EXPECT_TRUE(windows_utf16(reference::utf8(name)) ==
                    reference::utf16(reference::utf8(name)));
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

// A pipe that nobody reads any more, whose write fails (with an error that
// Windows and wine name differently), and a closed handle.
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
