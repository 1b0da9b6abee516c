// The inside of the Windows layer: the reader and the writer that
// platform::read and platform::write hand each standard stream to, made
// over a type whose static functions are the Win32 calls. The program's is
// `windows`, which makes them; a test gives fakes. The seam is a template
// parameter, so that it costs the program nothing: no table of code
// pointers that a stray write could redirect, no call through one.
// platform_win32.cpp and its tests include this header; nothing else does.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>

#include "utf8.h"

namespace platform::win32 {

// The calls the layer makes, as it makes them: no OVERLAPPED, no reserved
// argument.
struct windows {
    static BOOL read_file(HANDLE h, void* data, DWORD size, DWORD* got)
    {
        return ReadFile(h, data, size, got, nullptr);
    }
    static BOOL write_file(HANDLE h, const void* data, DWORD size, DWORD* put)
    {
        return WriteFile(h, data, size, put, nullptr);
    }
    static DWORD file_type(HANDLE h)
    {
        return GetFileType(h);
    }
    static BOOL console_mode(HANDLE h, DWORD* mode)
    {
        return GetConsoleMode(h, mode);
    }
    static BOOL read_console(HANDLE h, wchar_t* units, DWORD size, DWORD* got)
    {
        return ReadConsoleW(h, units, size, got, nullptr);
    }
    static BOOL write_console(HANDLE h, const wchar_t* units, DWORD size, DWORD* put)
    {
        return WriteConsoleW(h, units, size, put, nullptr);
    }
    static DWORD last_error()
    {
        return GetLastError();
    }
    static void set_last_error(DWORD error)
    {
        SetLastError(error);
    }
};

// The most UTF-16 units that one console read or write moves: 8 KiB.
inline constexpr std::size_t most_units = 4096;

// The most that one call is asked to move.
inline DWORD at_most(std::size_t size)
{
    return static_cast<DWORD>(std::min<std::size_t>(size, std::numeric_limits<DWORD>::max()));
}

inline bool is_high_surrogate(wchar_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

inline bool is_low_surrogate(wchar_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Writes `code` in UTF-8 at `out`; returns the end of what it wrote.
inline char* put_utf8(char32_t code, char* out)
{
    // How many bytes follow the first, whose high bits say so.
    const int more = code < 0x80 ? 0 : code < 0x800 ? 1 : code < 0x10000 ? 2 : 3;
    constexpr unsigned char first_bits[] = {0x00, 0xC0, 0xE0, 0xF0};
    *out++ = static_cast<char>(first_bits[more] | code >> 6 * more);
    for (int i = more - 1; i >= 0; --i) {
        *out++ = static_cast<char>(0x80 | (code >> 6 * i & 0x3F));
    }
    return out;
}

// ------------------------------------------------------------ reading --

// Reads the stream `h`, as platform::read does. A console (a handle that
// GetConsoleMode accepts) is read with ReadConsoleW, and its UTF-16 comes
// out as UTF-8. A file or a pipe is read with ReadFile, its bytes as they
// are; but one whose first two bytes are FF FE is UTF-16LE, and comes out
// as UTF-8, its mark too. A surrogate pair cut by a read is kept whole, and
// a surrogate without its other half, or an odd last byte, is U+FFFD.
template <class System>
class reader {
public:
    explicit reader(HANDLE h) : handle_(h)
    {
        DWORD mode = 0;
        if (System::console_mode(h, &mode) != 0) {
            kind_ = kind::console;
        }
    }

    std::ptrdiff_t read(char* data, std::size_t size);

private:
    enum class kind { first, bytes, utf16, console };

    std::ptrdiff_t read_file(char* data, std::size_t size);
    std::ptrdiff_t read_first(char* data, std::size_t size);
    std::ptrdiff_t read_units(wchar_t* units, std::size_t room, char* bytes);
    std::size_t units_of(const char* bytes, std::size_t size, wchar_t* units);
    std::size_t to_utf8(wchar_t* units, std::size_t count, char* data);
    std::ptrdiff_t finish(char* data);

    HANDLE handle_;
    kind kind_ = kind::first;     // how it is read; first before a file's first read
    wchar_t high_surrogate_ = 0;  // one that the last read ended with, or 0
    int odd_byte_ = -1;           // of UTF-16LE, that the last read ended with, or -1
};

template <class System>
std::ptrdiff_t reader<System>::read(char* data, std::size_t size)
{
    if (kind_ == kind::bytes) {
        return read_file(data, size);
    }
    // Every unit may take three bytes, and a pair four for its two.
    const std::size_t most = std::min(most_units, size / 3);
    wchar_t units[most_units];
    if (kind_ == kind::first) {
        const std::ptrdiff_t got = read_first(data, 2 * most);
        if (kind_ != kind::utf16) {
            return got;
        }
        // The first unit is the mark, so something comes out.
        return static_cast<std::ptrdiff_t>(
            to_utf8(units, units_of(data, static_cast<std::size_t>(got), units), data));
    }
    for (;;) {
        const std::size_t held = high_surrogate_ != 0 ? 1 : 0;
        units[0] = high_surrogate_;
        const std::ptrdiff_t got = read_units(units + held, most - held, data);
        if (got <= 0) {
            return got < 0 ? -1 : finish(data);
        }
        // A console read that begins with Ctrl-Z (the line Ctrl-Z, Enter)
        // ends the input.
        if (kind_ == kind::console && units[held] == 0x1A) {
            return 0;
        }
        high_surrogate_ = 0;
        const std::size_t put = to_utf8(units, held + static_cast<std::size_t>(got), data);
        // A read that brought only the high half of a pair reads on.
        if (put != 0) {
            return static_cast<std::ptrdiff_t>(put);
        }
    }
}

// One ReadFile: the bytes that came, 0 at the end of the input, -1 when
// the read failed.
template <class System>
std::ptrdiff_t reader<System>::read_file(char* data, std::size_t size)
{
    DWORD got = 0;
    if (System::read_file(handle_, data, at_most(size), &got) != 0) {
        return got;
    }
    switch (System::last_error()) {
        case ERROR_MORE_DATA:  // a message longer than the read: the rest comes next
            return got;
        case ERROR_BROKEN_PIPE:  // the writer has closed the pipe: its end, as a file's
            return 0;
        default:
            return -1;
    }
}

// The first read of a file or a pipe, which tells its bytes from UTF-16LE.
template <class System>
std::ptrdiff_t reader<System>::read_first(char* data, std::size_t size)
{
    std::ptrdiff_t got = read_file(data, size);
    // A pipe may give the mark a byte at a time.
    while (got == 1 && data[0] == '\xFF') {
        const std::ptrdiff_t more = read_file(data + 1, size - 1);
        if (more < 0) {
            return -1;
        }
        if (more == 0) {
            break;
        }
        got += more;
    }
    const bool marked = got >= 2 && data[0] == '\xFF' && data[1] == '\xFE';
    kind_ = marked ? kind::utf16 : kind::bytes;
    return got;
}

// At most `room` units (at least one) from the console, or from the
// file's UTF-16LE, read through `bytes`, which has room for two bytes a
// unit: how many came, 0 when none will come, -1 when a read failed.
template <class System>
std::ptrdiff_t reader<System>::read_units(wchar_t* units, std::size_t room, char* bytes)
{
    for (;;) {
        if (kind_ == kind::console) {
            DWORD got = 0;
            System::set_last_error(ERROR_SUCCESS);
            if (System::read_console(handle_, units, at_most(room), &got) == 0) {
                return -1;
            }
            // Ctrl-C ends the read with nothing; the run goes on if the
            // signal lets it.
            if (got != 0 || System::last_error() != ERROR_OPERATION_ABORTED) {
                return got;
            }
            continue;
        }
        // The odd byte that the last read ended with goes first.
        const std::size_t odd = odd_byte_ < 0 ? 0 : 1;
        bytes[0] = static_cast<char>(odd_byte_);
        const std::ptrdiff_t got = read_file(bytes + odd, 2 * room - odd);
        if (got <= 0) {
            return got;
        }
        const std::size_t count = units_of(bytes, odd + static_cast<std::size_t>(got), units);
        if (count != 0) {
            return static_cast<std::ptrdiff_t>(count);
        }
    }
}

// The units of `size` bytes of UTF-16LE; an odd byte last is kept for the
// next read.
template <class System>
std::size_t reader<System>::units_of(const char* bytes, std::size_t size, wchar_t* units)
{
    const auto byte = [bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        units[i / 2] = static_cast<wchar_t>(byte(i) | byte(i + 1) << 8);
    }
    odd_byte_ = size % 2 != 0 ? byte(size - 1) : -1;
    return size / 2;
}

// Writes the UTF-8 of `count` units (at least one) at `data`, but for a
// high surrogate last, which is held for the next read; returns how many
// bytes it wrote. A surrogate without its other half is U+FFFD. `data` has
// room for three bytes a unit: no unit alone takes more, and a pair takes
// four for its two.
template <class System>
std::size_t reader<System>::to_utf8(wchar_t* units, std::size_t count, char* data)
{
    // The low half of a pair cut here comes with the next read; every other
    // high half has a unit after it.
    if (is_high_surrogate(units[count - 1])) {
        high_surrogate_ = units[--count];
    }
    char* out = data;
    for (std::size_t i = 0; i < count; ++i) {
        char32_t code = static_cast<char16_t>(units[i]);
        if (is_high_surrogate(units[i]) && is_low_surrogate(units[i + 1])) {
            code =
                0x10000 + ((code - 0xD800) << 10) + (static_cast<char16_t>(units[++i]) - 0xDC00U);
        } else if (is_high_surrogate(units[i]) || is_low_surrogate(units[i])) {
            code = utf8::replacement;
        }
        out = put_utf8(code, out);
    }
    return static_cast<std::size_t>(out - data);
}

// The end of the input: U+FFFD for each character that it cut.
template <class System>
std::ptrdiff_t reader<System>::finish(char* data)
{
    char* out = data;
    if (std::exchange(high_surrogate_, 0) != 0) {
        out = put_utf8(utf8::replacement, out);
    }
    if (std::exchange(odd_byte_, -1) >= 0) {
        out = put_utf8(utf8::replacement, out);
    }
    return out - data;
}

// ------------------------------------------------------------ writing --

// Writes the stream `h`, as platform::write does: every byte, or it fails,
// and after a failed write nothing more. Each line end goes out as CR LF.
// A console is written with WriteConsoleW, the UTF-8 as UTF-16, and a byte
// that is no part of a character as U+FFFD. The first bytes of a character
// that the end of a write cuts are held, and go out with the next write;
// any still held when the program ends are dropped, as nothing is written
// at exit. A character device that GetConsoleMode refuses, as a console
// opened for writing only, is tried as a console, and written as a file if
// WriteConsoleW fails there at once.
template <class System>
class writer {
public:
    explicit writer(HANDLE h) : handle_(h)
    {
        DWORD mode = 0;
        if (System::console_mode(h, &mode) != 0) {
            kind_ = kind::console;
        } else if (System::file_type(h) == FILE_TYPE_CHAR) {
            kind_ = kind::maybe_console;
        }
    }

    bool write(const char* data, std::size_t size)
    {
        failed_ = failed_ || !write_any(data, size);
        return !failed_;
    }

private:
    enum class kind { file, maybe_console, console };

    bool write_any(const char* data, std::size_t size);
    bool write_file(const char* data, std::size_t size);
    bool write_bytes(const char* data, std::size_t size);
    bool write_console(const char* data, std::size_t size);
    bool write_units(const wchar_t* units, std::size_t count);

    HANDLE handle_;
    kind kind_ = kind::file;             // how it is written
    bool failed_ = false;                // a write has failed: nothing more goes out
    char held_[utf8::longest - 1] = {};  // the first bytes of a character still to come
    std::size_t held_count_ = 0;
};

template <class System>
bool writer<System>::write_any(const char* data, std::size_t size)
{
    if (kind_ == kind::file) {
        return write_file(data, size);
    }
    if (write_console(data, size)) {
        return true;
    }
    if (kind_ == kind::console) {
        return false;
    }
    // No console after all (NUL, a printer): a file from now on.
    kind_ = kind::file;
    const std::size_t held = std::exchange(held_count_, 0);
    return write_file(held_, held) && write_file(data, size);
}

// Writes `size` bytes to a pipe or a file, each "\n" as "\r\n". The line
// ends cost a block a few bytes, so a block of standard output goes out in
// one write, as on POSIX.
template <class System>
bool writer<System>::write_file(const char* data, std::size_t size)
{
    constexpr std::size_t lines_size = std::size_t{64} * 1024;
    char lines[lines_size];
    std::size_t filled = 0;
    for (std::size_t at = 0; at < size; ++at) {
        if (filled + 2 > lines_size) {
            if (!write_bytes(lines, filled)) {
                return false;
            }
            filled = 0;
        }
        if (data[at] == '\n') {
            lines[filled++] = '\r';
        }
        lines[filled++] = data[at];
    }
    return write_bytes(lines, filled);
}

// Writes all `size` bytes, on past partial writes.
template <class System>
bool writer<System>::write_bytes(const char* data, std::size_t size)
{
    for (std::size_t done = 0; done < size;) {
        DWORD put = 0;
        if (System::write_file(handle_, data + done, at_most(size - done), &put) == 0 || put == 0) {
            return false;
        }
        done += put;
    }
    return true;
}

template <class System>
bool writer<System>::write_console(const char* data, std::size_t size)
{
    wchar_t units[most_units];
    std::size_t filled = 0;
    const auto put = [&units, &filled](char32_t code) {
        if (code == '\n') {
            units[filled++] = L'\r';
            units[filled++] = L'\n';
        } else if (code < 0x10000) {
            units[filled++] = static_cast<wchar_t>(code);
        } else {
            units[filled++] = static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10));
            units[filled++] = static_cast<wchar_t>(0xDC00 + (code & 0x3FF));
        }
    };
    std::string_view text(data, size);
    if (held_count_ != 0) {
        // The held bytes, with as many of these as a character may need.
        char joined[4];
        std::memcpy(joined, held_, held_count_);
        const std::size_t added = std::min(size, sizeof joined - held_count_);
        std::memcpy(joined + held_count_, data, added);
        const utf8::character c = utf8::decode({joined, held_count_ + added});
        if (c.is == utf8::character::incomplete) {
            std::memcpy(held_ + held_count_, data, added);
            held_count_ += added;
            return true;
        }
        if (c.is == utf8::character::whole) {
            put(c.code);
            text.remove_prefix(c.size - held_count_);
        } else {
            for (std::size_t i = 0; i < held_count_; ++i) {
                put(utf8::replacement);
            }
        }
    }
    while (!text.empty()) {
        const utf8::character c = utf8::decode(text);
        if (c.is == utf8::character::incomplete) {
            break;
        }
        if (filled + 2 > most_units) {
            if (!write_units(units, filled)) {
                return false;
            }
            filled = 0;
        }
        put(c.code);
        text.remove_prefix(c.size);
    }
    if (!write_units(units, filled)) {
        return false;
    }
    // What is left starts a character that the next write completes.
    std::memcpy(held_, text.data(), text.size());
    held_count_ = text.size();
    return true;
}

// Writes all `count` units, on past partial writes. One that WriteConsoleW
// takes shows the stream is a console.
template <class System>
bool writer<System>::write_units(const wchar_t* units, std::size_t count)
{
    for (std::size_t done = 0; done < count;) {
        DWORD put = 0;
        if (System::write_console(handle_, units + done, at_most(count - done), &put) == 0 ||
            put == 0) {
            return false;
        }
        kind_ = kind::console;
        done += put;
    }
    return true;
}

}  // namespace platform::win32
