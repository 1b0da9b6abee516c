// What the tests of the Windows layer share, on Windows and on Linux: text
// as UTF-16LE and with CR LF, the layer's conversions run in buffers that
// no conversion may pass, and the table of text that both ways must give
// exactly.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform_win32.h"  // <windows.h> first, as the layer includes it
#include "reference_conversions.h"

// Under AddressSanitizer a write past a buffer stops the test where it is
// made; elsewhere the tests see it by a guard after the buffer.
#if defined(__SANITIZE_ADDRESS__)
#define HOSTEL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HOSTEL_ASAN 1
#endif
#endif

namespace layer_test {

namespace win32 = platform::win32;

constexpr std::size_t kib = 1024;
const std::string mark = "\xEF\xBB\xBF";
const std::string bad = "\xEF\xBF\xBD";  // U+FFFD

// UTF-16 as UTF-16LE bytes.
inline std::string utf16le(std::wstring_view units)
{
    std::string bytes;
    for (const wchar_t unit : units) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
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

// Room for `size` elements on the heap, that a conversion writes into and
// must not pass: under AddressSanitizer exactly that much, which it
// guards; elsewhere with a guard of 16 elements after it, which `intact`
// checks.
template <class T>
class Room {
public:
#ifdef HOSTEL_ASAN
    static constexpr std::size_t guard = 0;
#else
    static constexpr std::size_t guard = 16;
#endif
    explicit Room(std::size_t size) : size_(size), all_(size + guard, static_cast<T>('#')) {}

    T* data()
    {
        return all_.data();
    }
    // Whether nothing was written past the room.
    [[nodiscard]] bool intact() const
    {
        return std::all_of(all_.begin() + static_cast<std::ptrdiff_t>(size_), all_.end(),
                           [](T c) { return c == static_cast<T>('#'); });
    }

private:
    std::size_t size_;
    std::vector<T> all_;
};

// The UTF-8 of `units`, after and with what `held` holds, in a reader's
// output block's room: three bytes a unit, the held one counted.
inline std::string utf8_of(win32::utf16_held& held, std::wstring_view units)
{
    const std::size_t room = 3 * (units.size() + (held.high_surrogate != 0 ? 1 : 0));
    Room<char> out(room);
    const std::size_t put = win32::utf16_to_utf8(held, units.data(), units.size(), out.data());
    EXPECT_LE(put, room);
    EXPECT_TRUE(out.intact()) << "a conversion went past its room";
    return {out.data(), put};
}

// The same, to the end of the UTF-16: what is held is U+FFFD.
inline std::string utf8_of(std::wstring_view units)
{
    win32::utf16_held held;
    std::string bytes = utf8_of(held, units);
    Room<char> end(6);
    bytes.append(end.data(), win32::utf16_to_utf8_end(held, end.data()));
    EXPECT_TRUE(end.intact()) << "the end went past its room";
    return bytes;
}

// The units of UTF-16LE `bytes`, after and with the odd byte that `held`
// holds, in room for as many as there can be.
inline std::wstring units_of(win32::utf16_held& held, std::string_view bytes)
{
    const std::size_t room = (bytes.size() + (held.odd_byte >= 0 ? 1 : 0)) / 2;
    Room<wchar_t> units(room);
    const std::size_t count = win32::utf16le_units(held, bytes.data(), bytes.size(), units.data());
    EXPECT_LE(count, room);
    EXPECT_TRUE(units.intact()) << "a conversion went past its room";
    return {units.data(), count};
}

// The UTF-16 of `text`, after and with what `held` holds, in conversions
// of at most `room` units; each must take something or hold the rest.
inline std::wstring utf16_of(win32::utf8_held& held, std::string_view text,
                             std::size_t room = win32::most_units)
{
    std::wstring all;
    Room<wchar_t> units(room);
    do {
        const std::size_t before = text.size();
        const std::size_t count = win32::utf8_to_utf16(held, text, units.data(), room);
        EXPECT_LE(count, room);
        EXPECT_TRUE(units.intact()) << "a conversion went past its room";
        all.append(units.data(), count);
        if (count == 0 && text.size() == before && !text.empty()) {
            ADD_FAILURE() << "a conversion took nothing";
            break;
        }
    } while (!text.empty());
    return all;
}

inline std::wstring utf16_of(std::string_view text)
{
    win32::utf8_held held;
    std::wstring units = utf16_of(held, text);
    EXPECT_EQ(held.count, 0U) << "bytes held after whole text";
    return units;
}

// Text that both ways must give exactly: the units a console read gives,
// and the UTF-8 that the program reads and writes for them.
struct Both {
    const char* what;
    std::wstring units;
    std::string bytes;
};

inline const Both both_ways[] = {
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

// Names in scripts whose letters take three bytes (Devanagari, Thai, Tamil,
// CJK) or four (CJK Extension B, two units each).
inline const std::wstring names[] = {
    L"\x0930\x093E\x092E",              // राम
    L"\x0E2A\x0E21\x0E0A\x0E32\x0E22",  // สมชาย
    L"\x0BA4\x0BAE\x0BBF\x0BB4\x0BCD",  // தமிழ்
    L"\xD842\xDFB7\x91CE",              // 𠮷野
    L"\xD867\xDE3D\x5B50",              // 𩸽子
    L"\x674E\x5A1C",                    // 李娜
    L"\x041C\x0430\x0440\x0438\x044F",  // Мария
    L"\xD842\xDFB7\xD842\xDFB7\xD842\xDFB7\xD842\xDFB7\xD842\xDFB7\xD842\xDFB7",
};

}  // namespace layer_test
