// The two standard streams on Windows. Pipes and files get their bytes as
// they are, through ReadFile and WriteFile, but for each line end, which
// goes out as CR LF. A console (a handle that GetConsoleMode accepts) is read
// with ReadConsoleW and written with WriteConsoleW, and its UTF-16 is the
// program's UTF-8, whatever code page the console has: a name typed in any
// alphabet reaches the register as it does on POSIX.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include "platform_win32.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "platform.h"

namespace platform {

// ------------------------------------------------------- console text --

namespace console_text {

namespace {

constexpr char32_t replacement = 0xFFFD;  // what stands for text that is no character

bool is_high_surrogate(wchar_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool is_low_surrogate(wchar_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Writes `code` in UTF-8 at `out`; returns the end of what it wrote.
char* put_utf8(char32_t code, char* out)
{
    const auto put = [&out](char32_t bits) { *out++ = static_cast<char>(bits); };
    if (code < 0x80) {
        put(code);
    } else if (code < 0x800) {
        put(0xC0 | code >> 6);
        put(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        put(0xE0 | code >> 12);
        put(0x80 | (code >> 6 & 0x3F));
        put(0x80 | (code & 0x3F));
    } else {
        put(0xF0 | code >> 18);
        put(0x80 | (code >> 12 & 0x3F));
        put(0x80 | (code >> 6 & 0x3F));
        put(0x80 | (code & 0x3F));
    }
    return out;
}

// The UTF-8 of `count` units at `out`, which has room for three bytes a
// unit: no unit alone takes more, and a pair takes four for its two.
std::size_t to_utf8(const wchar_t* units, std::size_t count, char* out)
{
    char* const start = out;
    for (std::size_t i = 0; i < count; ++i) {
        char32_t code = static_cast<char16_t>(units[i]);
        if (is_high_surrogate(units[i]) && i + 1 < count && is_low_surrogate(units[i + 1])) {
            code =
                0x10000 + ((code - 0xD800) << 10) + (static_cast<char16_t>(units[++i]) - 0xDC00U);
        } else if (is_high_surrogate(units[i]) || is_low_surrogate(units[i])) {
            code = replacement;
        }
        out = put_utf8(code, out);
    }
    return static_cast<std::size_t>(out - start);
}

// The character that the `left` bytes at `text` start with (left > 0), as
// console.cpp counts characters: a code point in well-formed UTF-8, or a
// byte that is no part of one, which stands for U+FFFD here.
struct character {
    char32_t code;
    std::size_t size;  // its bytes; 0 when they run past the end of the text
};

character next_character(const unsigned char* text, std::size_t left)
{
    const unsigned lead = text[0];
    if (lead < 0x80) {
        return {lead, 1};
    }
    if (lead < 0xC2 || lead > 0xF4) {
        return {replacement, 1};
    }
    // The lead byte gives the length; the range of the second byte rules
    // out overlong forms, surrogates and code points past U+10FFFF.
    const std::size_t size = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    unsigned low = 0x80;
    unsigned high = 0xBF;
    if (lead == 0xE0) {
        low = 0xA0;
    } else if (lead == 0xED) {
        high = 0x9F;
    } else if (lead == 0xF0) {
        low = 0x90;
    } else if (lead == 0xF4) {
        high = 0x8F;
    }
    char32_t code = lead & (0x7FU >> size);
    for (std::size_t i = 1; i < size; ++i) {
        if (i == left) {
            return {0, 0};
        }
        const unsigned next = text[i];
        const bool fits = i == 1 ? next >= low && next <= high : (next & 0xC0U) == 0x80U;
        if (!fits) {
            return {replacement, 1};
        }
        code = code << 6 | (next & 0x3FU);
    }
    return {code, size};
}

// Writes all `count` units, on past partial writes.
bool write_all_units(const unit_writer& console, const wchar_t* units, std::size_t count)
{
    for (std::size_t done = 0; done < count;) {
        const std::ptrdiff_t put = console(units + done, count - done);
        if (put <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

}  // namespace

std::ptrdiff_t read(const unit_reader& console, char* data, std::size_t size)
{
    // Every unit may take three bytes. The first read leaves room for one
    // unit more: the low half of a pair that it cuts after the high half,
    // which the console has already, as the rest of the line.
    const std::size_t room = std::min(most_units, size / 3);
    wchar_t units[most_units];
    const std::ptrdiff_t got = console(units, room - 1);
    if (got <= 0) {
        return got;
    }
    auto count = static_cast<std::size_t>(got);
    while (count < room && is_high_surrogate(units[count - 1])) {
        const std::ptrdiff_t more = console(units + count, 1);
        if (more < 0) {
            return -1;
        }
        if (more == 0) {
            break;
        }
        ++count;
    }
    if (units[0] == 0x1A) {
        return 0;
    }
    return static_cast<std::ptrdiff_t>(to_utf8(units, count, data));
}

std::ptrdiff_t write(const unit_writer& console, const char* data, std::size_t size)
{
    const auto* const text = reinterpret_cast<const unsigned char*>(data);
    wchar_t units[most_units];
    std::size_t filled = 0;
    std::size_t at = 0;
    while (at < size) {
        const character c = next_character(text + at, size - at);
        if (c.size == 0) {
            break;  // the caller hands these bytes over again with the rest
        }
        if (filled + 2 > most_units) {
            if (!write_all_units(console, units, filled)) {
                return -1;
            }
            filled = 0;
        }
        if (c.code == '\n') {
            units[filled++] = L'\r';
            units[filled++] = L'\n';
        } else if (c.code < 0x10000) {
            units[filled++] = static_cast<wchar_t>(c.code);
        } else {
            units[filled++] = static_cast<wchar_t>(0xD800 + ((c.code - 0x10000) >> 10));
            units[filled++] = static_cast<wchar_t>(0xDC00 + ((c.code - 0x10000) & 0x3FF));
        }
        at += c.size;
    }
    if (!write_all_units(console, units, filled)) {
        return -1;
    }
    return static_cast<std::ptrdiff_t>(at);
}

}  // namespace console_text

// ------------------------------------------------------------ streams --

namespace {

HANDLE native(handle h)
{
    return reinterpret_cast<HANDLE>(h);
}

bool is_console(HANDLE h)
{
    DWORD mode = 0;
    return GetConsoleMode(h, &mode) != 0;
}

// The most a single ReadFile, WriteFile or console call is asked to move.
DWORD at_most(std::size_t size)
{
    return static_cast<DWORD>(std::min<std::size_t>(size, std::numeric_limits<DWORD>::max()));
}

std::ptrdiff_t read_console(HANDLE h, wchar_t* units, std::size_t size)
{
    for (;;) {
        DWORD got = 0;
        SetLastError(ERROR_SUCCESS);
        if (ReadConsoleW(h, units, at_most(size), &got, nullptr) == 0) {
            return -1;
        }
        // Ctrl-C ends the read with nothing; the run goes on if the signal
        // lets it.
        if (got != 0 || GetLastError() != ERROR_OPERATION_ABORTED) {
            return static_cast<std::ptrdiff_t>(got);
        }
    }
}

std::ptrdiff_t write_console(HANDLE h, const wchar_t* units, std::size_t size)
{
    DWORD put = 0;
    if (WriteConsoleW(h, units, at_most(size), &put, nullptr) == 0) {
        return -1;
    }
    return static_cast<std::ptrdiff_t>(put);
}

// Writes all `size` bytes, on past partial writes.
bool write_all_bytes(HANDLE h, const char* data, std::size_t size)
{
    for (std::size_t done = 0; done < size;) {
        DWORD put = 0;
        if (WriteFile(h, data + done, at_most(size - done), &put, nullptr) == 0 || put == 0) {
            return false;
        }
        done += put;
    }
    return true;
}

// Writes `size` bytes to a pipe or a file, each "\n" as "\r\n". The line
// ends cost a block a few bytes, so a block of standard output goes out in
// one write, as on POSIX.
std::ptrdiff_t write_file(HANDLE h, const char* data, std::size_t size)
{
    constexpr std::size_t lines_size = std::size_t{64} * 1024;
    char lines[lines_size];
    std::size_t filled = 0;
    for (std::size_t at = 0; at < size; ++at) {
        if (filled + 2 > lines_size) {
            if (!write_all_bytes(h, lines, filled)) {
                return -1;
            }
            filled = 0;
        }
        if (data[at] == '\n') {
            lines[filled++] = '\r';
        }
        lines[filled++] = data[at];
    }
    if (!write_all_bytes(h, lines, filled)) {
        return -1;
    }
    return static_cast<std::ptrdiff_t>(size);
}

}  // namespace

handle standard_input()
{
    return reinterpret_cast<handle>(GetStdHandle(STD_INPUT_HANDLE));
}

handle standard_output()
{
    return reinterpret_cast<handle>(GetStdHandle(STD_OUTPUT_HANDLE));
}

std::ptrdiff_t read(handle h, char* data, std::size_t size)
{
    if (is_console(native(h))) {
        return console_text::read(
            [h](wchar_t* units, std::size_t count) {
                return read_console(native(h), units, count);
            },
            data, size);
    }
    DWORD got = 0;
    if (ReadFile(native(h), data, at_most(size), &got, nullptr) == 0) {
        // A pipe whose writer has closed it has ended, as a file does.
        return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
    }
    return static_cast<std::ptrdiff_t>(got);
}

std::ptrdiff_t write(handle h, const char* data, std::size_t size)
{
    if (is_console(native(h))) {
        return console_text::write(
            [h](const wchar_t* units, std::size_t count) {
                return write_console(native(h), units, count);
            },
            data, size);
    }
    return write_file(native(h), data, size);
}

}  // namespace platform
