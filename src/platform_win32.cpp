// The two standard streams on Windows. Pipes and files carry their bytes as
// they are, through ReadFile and WriteFile, but for each line end, which
// goes out as CR LF, and for input that starts with FF FE, which is UTF-16LE
// and is handed on as UTF-8. A console is read with ReadConsoleW and written
// with WriteConsoleW, and its UTF-16 is the program's UTF-8, whatever code
// page the console has: a name typed in any alphabet reaches the register as
// it does on POSIX.

#include "platform_win32.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>

#include "platform.h"
#include "utf8.h"

namespace platform {

namespace win32 {

system_calls calls = {
    [](HANDLE h, void* data, DWORD size, DWORD* got) {
        return ReadFile(h, data, size, got, nullptr);
    },
    [](HANDLE h, const void* data, DWORD size, DWORD* put) {
        return WriteFile(h, data, size, put, nullptr);
    },
    [](HANDLE h) { return GetFileType(h); },
    [](HANDLE h, DWORD* mode) { return GetConsoleMode(h, mode); },
    [](HANDLE h, wchar_t* units, DWORD size, DWORD* got) {
        return ReadConsoleW(h, units, size, got, nullptr);
    },
    [](HANDLE h, const wchar_t* units, DWORD size, DWORD* put) {
        return WriteConsoleW(h, units, size, put, nullptr);
    },
    [] { return GetLastError(); },
    [](DWORD error) { SetLastError(error); },
};

namespace {

// ------------------------------------------------------------ UTF-16 --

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

// --------------------------------------------------------- the calls --

// The most that one call is asked to move.
DWORD at_most(std::size_t size)
{
    return static_cast<DWORD>(std::min<std::size_t>(size, std::numeric_limits<DWORD>::max()));
}

// One ReadFile: the bytes that came, 0 at the end of the input, -1 when
// the read failed.
std::ptrdiff_t read_file(HANDLE h, char* data, std::size_t size)
{
    DWORD got = 0;
    if (calls.read_file(h, data, at_most(size), &got) != 0) {
        return got;
    }
    switch (calls.last_error()) {
        case ERROR_MORE_DATA:  // a message longer than the read: the rest comes next
            return got;
        case ERROR_BROKEN_PIPE:  // the writer has closed the pipe: its end, as a file's
            return 0;
        default:
            return -1;
    }
}

// One ReadConsoleW: the units that came, 0 when none will come, -1 when
// the read failed.
std::ptrdiff_t read_units(HANDLE h, wchar_t* units, std::size_t size)
{
    for (;;) {
        DWORD got = 0;
        calls.set_last_error(ERROR_SUCCESS);
        if (calls.read_console(h, units, at_most(size), &got) == 0) {
            return -1;
        }
        // Ctrl-C ends the read with nothing; the run goes on if the signal
        // lets it.
        if (got != 0 || calls.last_error() != ERROR_OPERATION_ABORTED) {
            return got;
        }
    }
}

// Writes all `size` bytes, on past partial writes.
bool write_bytes(HANDLE h, const char* data, std::size_t size)
{
    for (std::size_t done = 0; done < size;) {
        DWORD put = 0;
        if (calls.write_file(h, data + done, at_most(size - done), &put) == 0 || put == 0) {
            return false;
        }
        done += put;
    }
    return true;
}

// Writes `size` bytes to a pipe or a file, each "\n" as "\r\n". The line
// ends cost a block a few bytes, so a block of standard output goes out in
// one write, as on POSIX.
bool write_file(HANDLE h, const char* data, std::size_t size)
{
    constexpr std::size_t lines_size = std::size_t{64} * 1024;
    char lines[lines_size];
    std::size_t filled = 0;
    for (std::size_t at = 0; at < size; ++at) {
        if (filled + 2 > lines_size) {
            if (!write_bytes(h, lines, filled)) {
                return false;
            }
            filled = 0;
        }
        if (data[at] == '\n') {
            lines[filled++] = '\r';
        }
        lines[filled++] = data[at];
    }
    return write_bytes(h, lines, filled);
}

}  // namespace

// ------------------------------------------------------------ reading --

std::ptrdiff_t reader::read(HANDLE h, char* data, std::size_t size)
{
    if (h != handle_) {
        handle_ = h;
        kind_ = kind::unknown;
        high_surrogate_ = 0;
    }
    if (kind_ == kind::unknown) {
        DWORD mode = 0;
        if (calls.console_mode(h, &mode) == 0) {
            return read_first(data, size);
        }
        kind_ = kind::console;
    }
    switch (kind_) {
        case kind::console:
            return read_console(data, size);
        case kind::utf16:
            return read_utf16(data, size);
        default:
            return read_file(h, data, size);
    }
}

std::ptrdiff_t reader::read_console(char* data, std::size_t size)
{
    // Every unit may take three bytes, and a pair four for its two.
    const std::size_t most = std::min(most_units, size / 3);
    wchar_t units[most_units];
    for (;;) {
        const std::size_t held = high_surrogate_ != 0 ? 1 : 0;
        units[0] = high_surrogate_;
        const std::ptrdiff_t got = read_units(handle_, units + held, most - held);
        if (got < 0) {
            return -1;
        }
        if (got == 0) {
            return finish(data);
        }
        // A read that begins with Ctrl-Z (the line Ctrl-Z, Enter) ends the
        // input.
        if (units[held] == 0x1A) {
            return 0;
        }
        high_surrogate_ = 0;
        const std::size_t put = hand_on(units, held + static_cast<std::size_t>(got), data);
        if (put != 0) {
            return static_cast<std::ptrdiff_t>(put);
        }
    }
}

// The first read of a file or a pipe, which tells its bytes from UTF-16LE.
std::ptrdiff_t reader::read_first(char* data, std::size_t size)
{
    // No more than raw_ holds, so that it can take what came as UTF-16.
    const std::size_t most = std::min(size, sizeof raw_);
    std::ptrdiff_t got = read_file(handle_, data, most);
    // A pipe may give the mark a byte at a time.
    while (got == 1 && data[0] == '\xFF') {
        const std::ptrdiff_t more = read_file(handle_, data + 1, most - 1);
        if (more < 0) {
            return -1;
        }
        if (more == 0) {
            break;
        }
        got += more;
    }
    kind_ = kind::bytes;
    if (got < 2 || data[0] != '\xFF' || data[1] != '\xFE') {
        return got;
    }
    kind_ = kind::utf16;
    std::memcpy(raw_, data, static_cast<std::size_t>(got));
    raw_begin_ = 0;
    raw_end_ = static_cast<std::size_t>(got);
    return read_utf16(data, size);
}

std::ptrdiff_t reader::read_utf16(char* data, std::size_t size)
{
    // Every unit may take three bytes, and a pair four for its two.
    const std::size_t most = std::min(most_units, size / 3);
    wchar_t units[most_units];
    for (;;) {
        while (raw_end_ - raw_begin_ < 2) {
            // An odd byte left over goes first, before what comes now.
            std::memmove(raw_, raw_ + raw_begin_, raw_end_ - raw_begin_);
            raw_end_ -= raw_begin_;
            raw_begin_ = 0;
            const std::ptrdiff_t got = read_file(handle_, raw_ + raw_end_, sizeof raw_ - raw_end_);
            if (got < 0) {
                return -1;
            }
            if (got == 0) {
                return finish(data);
            }
            raw_end_ += static_cast<std::size_t>(got);
        }
        std::size_t count = 0;
        if (high_surrogate_ != 0) {
            units[count++] = std::exchange(high_surrogate_, 0);
        }
        const auto byte = [this](std::size_t i) { return static_cast<unsigned char>(raw_[i]); };
        for (; count < most && raw_end_ - raw_begin_ >= 2; raw_begin_ += 2) {
            units[count++] = static_cast<wchar_t>(byte(raw_begin_) | byte(raw_begin_ + 1) << 8);
        }
        const std::size_t put = hand_on(units, count, data);
        if (put != 0) {
            return static_cast<std::ptrdiff_t>(put);
        }
    }
}

std::size_t reader::hand_on(wchar_t* units, std::size_t count, char* data)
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

std::ptrdiff_t reader::finish(char* data)
{
    char* out = data;
    if (high_surrogate_ != 0) {
        out = put_utf8(utf8::replacement, out);
    }
    if (raw_end_ != raw_begin_) {
        out = put_utf8(utf8::replacement, out);
    }
    high_surrogate_ = 0;
    raw_begin_ = raw_end_ = 0;
    return out - data;
}

// ------------------------------------------------------------ writing --

writer::~writer()
{
    let_go();
}

bool writer::write(HANDLE h, const char* data, std::size_t size)
{
    if (h != handle_ || kind_ == kind::unknown) {
        let_go();
        handle_ = h;
        shown_ = false;
        DWORD mode = 0;
        if (calls.console_mode(h, &mode) != 0) {
            kind_ = kind::console;
        } else if (calls.file_type(h) == FILE_TYPE_CHAR) {
            kind_ = kind::maybe_console;
        } else {
            kind_ = kind::file;
        }
    }
    if (kind_ == kind::file) {
        return write_file(h, data, size);
    }
    if (write_console(data, size)) {
        return true;
    }
    if (kind_ != kind::maybe_console || shown_) {
        return false;
    }
    // No console after all (NUL, a printer): a file from now on.
    kind_ = kind::file;
    const std::size_t held = std::exchange(held_count_, 0);
    return write_file(h, held_, held) && write_file(h, data, size);
}

bool writer::write_console(const char* data, std::size_t size)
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
        if (c.is == utf8::character::cut) {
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
        if (c.is == utf8::character::cut) {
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

// Writes all `count` units, on past partial writes.
bool writer::write_units(const wchar_t* units, std::size_t count)
{
    for (std::size_t done = 0; done < count;) {
        DWORD put = 0;
        if (calls.write_console(handle_, units + done, at_most(count - done), &put) == 0 ||
            put == 0) {
            return false;
        }
        shown_ = true;
        done += put;
    }
    return true;
}

// The bytes still held can no longer complete a character: each goes out
// as U+FFFD.
void writer::let_go()
{
    const wchar_t replacements[] = {0xFFFD, 0xFFFD, 0xFFFD};
    if (held_count_ != 0) {
        write_units(replacements, held_count_);
    }
    held_count_ = 0;
}

}  // namespace win32

// ------------------------------------------------------------ streams --

namespace {

HANDLE native(handle h)
{
    return reinterpret_cast<HANDLE>(h);
}

win32::reader the_reader;
win32::writer the_writer;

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
    return the_reader.read(native(h), data, size);
}

bool write(handle h, const char* data, std::size_t size)
{
    return the_writer.write(native(h), data, size);
}

}  // namespace platform
