// The inside of the Windows layer, for its tests: the Win32 calls it makes,
// behind a table that a test fills with fakes, and the reader and the writer
// that platform::read and platform::write hand each standard stream to.
// platform_win32.cpp and its tests include this header; nothing else does.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstddef>

namespace platform::win32 {

// The calls the layer makes, as it makes them: no OVERLAPPED, no reserved
// argument.
struct system_calls {
    BOOL (*read_file)(HANDLE h, void* data, DWORD size, DWORD* got);
    BOOL (*write_file)(HANDLE h, const void* data, DWORD size, DWORD* put);
    DWORD (*file_type)(HANDLE h);
    BOOL (*console_mode)(HANDLE h, DWORD* mode);
    BOOL (*read_console)(HANDLE h, wchar_t* units, DWORD size, DWORD* got);
    BOOL (*write_console)(HANDLE h, const wchar_t* units, DWORD size, DWORD* put);
    DWORD (*last_error)();
    void (*set_last_error)(DWORD error);
};

// Windows' own calls, unless a test has put others here.
extern system_calls calls;

// The most UTF-16 units that one console read or write moves: 8 KiB.
inline constexpr std::size_t most_units = 4096;

// Reads one stream, as platform::read does. A console (a handle that
// GetConsoleMode accepts) is read with ReadConsoleW, and its UTF-16 comes
// out as UTF-8. A file or a pipe is read with ReadFile, its bytes as they
// are; but one whose first two bytes are FF FE is UTF-16LE, and comes out
// as UTF-8, its mark too. A surrogate pair cut by a read is kept whole, and
// a surrogate without its other half, or an odd last byte, is U+FFFD.
class reader {
public:
    std::ptrdiff_t read(HANDLE h, char* data, std::size_t size);

private:
    enum class kind { unknown, console, bytes, utf16 };

    std::ptrdiff_t read_console(char* data, std::size_t size);
    std::ptrdiff_t read_first(char* data, std::size_t size);
    std::ptrdiff_t read_utf16(char* data, std::size_t size);
    // The UTF-8 of `count` units (at least one) at `data`, but for a high
    // surrogate last, which is held for the next read. A surrogate without
    // its other half is U+FFFD. `data` has room for three bytes a unit: no
    // unit alone takes more, and a pair takes four for its two.
    std::size_t hand_on(wchar_t* units, std::size_t count, char* data);
    // The end of the input: U+FFFD for a character that it cut, if any.
    std::ptrdiff_t finish(char* data);

    HANDLE handle_ = nullptr;     // the stream read last
    kind kind_ = kind::unknown;   // how it is read; unknown before its first read
    char raw_[2 * most_units];    // UTF-16LE read from it and not yet handed on
    std::size_t raw_begin_ = 0;   // the first byte of raw_ not yet handed on
    std::size_t raw_end_ = 0;     // the end of what came into raw_
    wchar_t high_surrogate_ = 0;  // one that the last read ended with, or 0
};

// Writes one stream, as platform::write does: every byte, or it fails.
// Each line end goes out as CR LF. A console is written with WriteConsoleW,
// the UTF-8 as UTF-16, and a byte that is no part of a character as U+FFFD.
// The first bytes of a character that the end of a write cuts are held,
// and go out with the next write; the ones still held when the writer goes
// (the program ends) go out as U+FFFD. A character device that
// GetConsoleMode refuses, as a console opened for writing only, is tried
// as a console, and written as a file if WriteConsoleW fails there at once.
class writer {
public:
    writer() = default;
    writer(const writer&) = delete;
    writer& operator=(const writer&) = delete;
    ~writer();

    bool write(HANDLE h, const char* data, std::size_t size);

private:
    enum class kind { unknown, console, maybe_console, file };

    bool write_console(const char* data, std::size_t size);
    bool write_units(const wchar_t* units, std::size_t count);
    void let_go();

    HANDLE handle_ = nullptr;    // the stream written last
    kind kind_ = kind::unknown;  // how it is written
    bool shown_ = false;         // a console write to it has succeeded
    char held_[3] = {};          // the first bytes of a character still to come
    std::size_t held_count_ = 0;
};

}  // namespace platform::win32
