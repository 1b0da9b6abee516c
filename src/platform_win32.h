// The inside of the Windows layer. A console is read and written in UTF-16,
// the program's UTF-8 whatever its code page. The conversions are plain
// functions that take and hand on what a piece leaves held; the reader and
// the writer loop over them and the Win32 calls, a type of static functions
// (`calls`, or a test's fakes): a template parameter, with no code pointers
// that a stray write could redirect. Included by platform_win32.cpp and its
// tests only, on Linux over a stand-in <windows.h>.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform.h"
#include "utf8.h"

namespace platform::win32 {

// The Win32 calls that the layer makes, as it makes them.
struct calls {
    static BOOL read_file(HANDLE h, void* data, DWORD size, DWORD* got)
    {
        return ReadFile(h, data, size, got, nullptr);
    }
    static BOOL write(HANDLE h, const char* bytes, DWORD size, DWORD* put)  // WriteFile
    {
        return WriteFile(h, bytes, size, put, nullptr);
    }
    static DWORD file_type(HANDLE h)
    {
        return GetFileType(h);
    }
    static bool is_console(HANDLE h)  // GetConsoleMode takes it
    {
        DWORD mode = 0;
        return GetConsoleMode(h, &mode) != 0;
    }
    // Cleared first, the last error tells Ctrl-C's empty read from another.
    static BOOL read_console(HANDLE h, wchar_t* units, DWORD size, DWORD* got)
    {
        SetLastError(ERROR_SUCCESS);
        return ReadConsoleW(h, units, size, got, nullptr);
    }
    static BOOL write(HANDLE h, const wchar_t* units, DWORD size, DWORD* put)  // WriteConsoleW
    {
        return WriteConsoleW(h, units, size, put, nullptr);
    }
    static DWORD last_error()
    {
        return GetLastError();
    }
};

// The most UTF-16 units that one console read or write moves: 8 KiB.
inline constexpr std::size_t most_units = 4096;

// The most that one call is asked to move.
inline DWORD at_most(std::size_t size)
{
    return static_cast<DWORD>(std::min<std::size_t>(size, MAXDWORD));
}

// ---------------------------------------------------- UTF-16 to UTF-8 --

// What UTF-16 read in pieces holds from one piece to the next.
struct utf16_held {
    wchar_t high_surrogate = 0;  // the last unit, when it is the first half of a pair; or 0
    int odd_byte = -1;           // of UTF-16LE bytes, the last, when their count is odd; or -1
};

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

// Writes at `units` the units of the odd byte held and `size` bytes of
// UTF-16LE at `bytes`, and returns how many; an odd byte last is held.
inline std::size_t utf16le_units(utf16_held& held, const char* bytes, std::size_t size,
                                 wchar_t* units)
{
    const auto byte = [bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    std::size_t count = 0;
    std::size_t at = held.odd_byte >= 0 && size != 0 ? 1 : 0;
    if (at != 0) {
        units[count++] = static_cast<wchar_t>(std::exchange(held.odd_byte, -1) | byte(0) << 8);
    }
    for (; at + 1 < size; at += 2) {
        units[count++] = static_cast<wchar_t>(byte(at) | byte(at + 1) << 8);
    }
    if (at < size) {
        held.odd_byte = byte(at);
    }
    return count;
}

// Writes at `out` the UTF-8 of the high half held and `count` units at
// `units`, a surrogate without its other half as U+FFFD, and returns how
// many bytes; a high half last is held. `out` has room for three bytes a
// unit, the held one counted: no unit takes more, nor a pair for its two.
inline std::size_t utf16_to_utf8(utf16_held& held, const wchar_t* units, std::size_t count,
                                 char* out)
{
    char* end = out;
    for (std::size_t i = 0; i < count; ++i) {
        const char32_t unit = static_cast<char16_t>(units[i]);
        const char32_t half = unit & 0xFC00U;  // 0xD800 for the first of a pair, 0xDC00 the second
        const char32_t high = static_cast<char16_t>(std::exchange(held.high_surrogate, 0));
        if (high != 0 && half == 0xDC00) {
            end = put_utf8(0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00), end);
            continue;
        }
        if (high != 0) {
            end = put_utf8(utf8::replacement, end);
        }
        if (half == 0xD800) {
            held.high_surrogate = units[i];
        } else {
            end = put_utf8(half == 0xDC00 ? utf8::replacement : unit, end);
        }
    }
    return static_cast<std::size_t>(end - out);
}

// The end of UTF-16: writes at `out` U+FFFD for each character that what is
// held began (six bytes at most), and returns how many. Nothing is held after.
inline std::size_t utf16_to_utf8_end(utf16_held& held, char* out)
{
    const std::size_t ends = (std::exchange(held.high_surrogate, 0) != 0 ? 1U : 0U) +
                             (std::exchange(held.odd_byte, -1) >= 0 ? 1U : 0U);
    for (std::size_t i = 0; i < ends; ++i) {
        put_utf8(utf8::replacement, out + 3 * i);
    }
    return 3 * ends;
}

// ---------------------------------------------------- UTF-8 to UTF-16 --

// What UTF-8 written in pieces holds from one piece to the next: the first
// bytes of a character that a piece ended inside.
struct utf8_held {
    char bytes[utf8::longest - 1] = {};
    std::size_t count = 0;
};

// Writes at `units` the UTF-16 of as much of the bytes held and then `text`
// as `room` units (at least four) take, each "\n" as CR LF and each byte
// that is no part of a character as U+FFFD, and returns how many. What it
// took is gone from `held` and `text`; a rest that begins a character is held.
inline std::size_t utf8_to_utf16(utf8_held& held, std::string_view& text, wchar_t* units,
                                 std::size_t room)
{
    std::size_t filled = 0;
    const auto put = [units, &filled](char32_t code) {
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
    if (held.count != 0) {
        // The held bytes, with as many of the text as a character may need.
        char joined[utf8::longest];
        std::memcpy(joined, held.bytes, held.count);
        const std::size_t added = std::min(text.size(), sizeof joined - held.count);
        std::memcpy(joined + held.count, text.data(), added);
        const utf8::character c = utf8::decode({joined, held.count + added});
        if (c.is == utf8::character::incomplete) {
            std::memcpy(held.bytes + held.count, text.data(), added);
            held.count += added;
            text = {};
            return 0;
        }
        if (c.is == utf8::character::whole) {
            put(c.code);
            text.remove_prefix(c.size - held.count);
        } else {
            // Each held byte is then a character of its own.
            std::fill_n(units, held.count, static_cast<wchar_t>(utf8::replacement));
            filled = held.count;
        }
        held.count = 0;
    }
    while (!text.empty() && filled + 2 <= room) {
        const utf8::character c = utf8::decode(text);
        if (c.is == utf8::character::incomplete) {
            std::memcpy(held.bytes, text.data(), text.size());
            held.count = text.size();
            text = {};
            break;
        }
        put(c.code);
        text.remove_prefix(c.size);
    }
    return filled;
}

// ------------------------------------------------------------ reading --

// Reads the stream `h`, as platform::read does. A console is read with
// ReadConsoleW, its UTF-16 as UTF-8. A file or a pipe is read with ReadFile,
// its bytes as they are; but one whose first two bytes are FF FE is
// UTF-16LE, and comes out as UTF-8, its mark too. A surrogate pair split by
// a read is kept whole; a surrogate without its other half, or an odd last
// byte, is U+FFFD. A console line that begins with Ctrl-Z ends the input,
// as the end of a file does; elsewhere U+001A is a character.
template <class Calls>
class reader {
public:
    DWORD error = ERROR_SUCCESS;  // of the read that failed
    explicit reader(HANDLE h)
        : handle_(h), kind_(Calls::is_console(h) ? kind::console : kind::unknown)
    {
    }

    std::ptrdiff_t read(char* data, std::size_t size)
    {
        assert(size >= platform::least_read);
        if (kind_ == kind::bytes) {
            return read_file(data, size);
        }
        // Three bytes for every unit, the held one counted.
        const std::size_t most = std::min(most_units, size / 3);
        wchar_t units[most_units];
        if (kind_ == kind::unknown) {
            // The first read of a file or a pipe tells its bytes from
            // UTF-16LE. A pipe may give the mark a byte at a time.
            std::ptrdiff_t got = read_file(data, 2 * most);
            for (std::ptrdiff_t more = 1; got == 1 && data[0] == '\xFF' && more > 0; got += more) {
                more = read_file(data + 1, 2 * most - 1);
                if (more < 0) {
                    return -1;
                }
            }
            kind_ =
                got >= 2 && data[0] == '\xFF' && data[1] == '\xFE' ? kind::utf16le : kind::bytes;
            if (kind_ == kind::bytes) {
                return got;
            }
            // Their units, then the UTF-8 of the units in place of the bytes:
            // the first unit is the mark, so something comes out.
            const std::size_t count =
                utf16le_units(held_, data, static_cast<std::size_t>(got), units);
            return static_cast<std::ptrdiff_t>(utf16_to_utf8(held_, units, count, data));
        }
        while (kind_ != kind::ended) {
            const std::ptrdiff_t got =
                read_units(units, most - (held_.high_surrogate != 0 ? 1 : 0));
            if (got < 0) {
                return -1;
            }
            if (got == 0) {
                kind_ = kind::ended;
                return static_cast<std::ptrdiff_t>(utf16_to_utf8_end(held_, data));
            }
            const std::size_t put =
                utf16_to_utf8(held_, units, static_cast<std::size_t>(got), data);
            // A read that brought only the high half of a pair reads on.
            if (put != 0) {
                return static_cast<std::ptrdiff_t>(put);
            }
        }
        return 0;
    }

private:
    // How the stream is read: unknown before a file's first read, and
    // ended when UTF-16 has ended, after which nothing more is read.
    enum class kind : unsigned char { unknown, bytes, utf16le, console, ended };

    // One ReadFile: the bytes that came, 0 at the end, -1 when it failed.
    std::ptrdiff_t read_file(char* data, std::size_t size)
    {
        DWORD got = 0;
        if (Calls::read_file(handle_, data, at_most(size), &got) != 0) {
            return static_cast<std::ptrdiff_t>(got);
        }
        switch (Calls::last_error()) {
            case ERROR_MORE_DATA:  // a message longer than the read: the rest comes next
                return static_cast<std::ptrdiff_t>(got);
            case ERROR_BROKEN_PIPE:  // the writer has closed the pipe: its end, as a file's
                return 0;
            default:
                error = Calls::last_error();
                return -1;
        }
    }

    // At most `room` units (at least one) of the console or of the UTF-16LE:
    // how many came, 0 at the end, -1 when a read failed.
    std::ptrdiff_t read_units(wchar_t* units, std::size_t room)
    {
        for (;;) {
            if (kind_ == kind::console) {
                DWORD got = 0;
                if (Calls::read_console(handle_, units, at_most(room), &got) == 0) {
                    error = Calls::last_error();
                    return -1;
                }
                if (got != 0 && units[0] == 0x1A && line_start_) {
                    return 0;  // Ctrl-Z
                }
                // Ctrl-C ends a read with nothing: the run goes on if it may.
                if (got != 0 || Calls::last_error() != ERROR_OPERATION_ABORTED) {
                    line_start_ = got != 0 && units[got - 1] == L'\n';
                    return static_cast<std::ptrdiff_t>(got);
                }
                continue;
            }
            char bytes[2 * most_units];
            const std::ptrdiff_t got = read_file(bytes, 2 * room - (held_.odd_byte < 0 ? 0 : 1));
            if (got <= 0) {
                return got;
            }
            const std::size_t count =
                utf16le_units(held_, bytes, static_cast<std::size_t>(got), units);
            if (count != 0) {
                return static_cast<std::ptrdiff_t>(count);
            }
        }
    }

    HANDLE handle_;
    kind kind_;
    bool line_start_ = true;  // the console's last read ended a line, or none was made
    utf16_held held_;         // what the last read of UTF-16 ended with
};

// ------------------------------------------------------------ writing --

// Writes the stream `h`, as platform::write does: every byte, or it fails,
// each line end as CR LF. A console is written with WriteConsoleW, the UTF-8
// as UTF-16; a character that a write ends inside goes out with the next,
// or is dropped at exit. A character device that GetConsoleMode refuses (a
// console opened for writing only) is tried as a console, and written as a
// file if WriteConsoleW fails at once.
template <class Calls>
class writer {
public:
    DWORD error = ERROR_SUCCESS;  // of the write that failed
    explicit writer(HANDLE h)
        : handle_(h),
          kind_(Calls::is_console(h)                    ? kind::console
                : Calls::file_type(h) == FILE_TYPE_CHAR ? kind::maybe_console
                                                        : kind::file)
    {
    }

    bool write(const char* data, std::size_t size)
    {
        if (kind_ == kind::file) {
            return write_file(data, size);
        }
        const utf8_held before = held_;
        if (const bool shown = write_console({data, size}); shown || kind_ == kind::console) {
            return shown;
        }
        // No console after all (NUL, a printer): a file from now on.
        kind_ = kind::file;
        return write_file(before.bytes, before.count) && write_file(data, size);
    }

private:
    enum class kind : unsigned char { file, maybe_console, console };

    // Writes `size` bytes to a pipe or a file, each "\n" as "\r\n": a block
    // of standard output goes out in one write, as on POSIX.
    bool write_file(const char* data, std::size_t size)
    {
        constexpr std::size_t lines_size = 2 * platform::most_written;
        char lines[lines_size];
        std::size_t filled = 0;
        for (std::size_t at = 0; at < size; ++at) {
            if (filled + 2 > lines_size) {
                if (!write_all(lines, filled)) {
                    return false;
                }
                filled = 0;
            }
            if (data[at] == '\n') {
                lines[filled++] = '\r';
            }
            lines[filled++] = data[at];
        }
        return write_all(lines, filled);
    }

    bool write_console(std::string_view text)
    {
        wchar_t units[most_units];
        bool shown = true;
        do {
            shown = write_all(units, utf8_to_utf16(held_, text, units, most_units));
        } while (shown && !text.empty());
        return shown;
    }

    // Writes all `size` bytes with WriteFile, or units with WriteConsoleW, on
    // past partial writes; one that WriteConsoleW takes shows it a console.
    template <class Unit>
    bool write_all(const Unit* data, std::size_t size)
    {
        for (std::size_t done = 0; done < size;) {
            DWORD put = 0;
            const BOOL wrote = Calls::write(handle_, data + done, at_most(size - done), &put);
            if (wrote == 0 || put == 0) {
                // One that took nothing has no error of its own.
                error = wrote == 0 ? Calls::last_error() : ERROR_WRITE_FAULT;
                return false;
            }
            kind_ = std::is_same_v<Unit, wchar_t> ? kind::console : kind_;
            done += put;
        }
        return true;
    }

    HANDLE handle_;
    kind kind_;       // how it is written
    utf8_held held_;  // what the last write to a console ended inside
};

}  // namespace platform::win32
