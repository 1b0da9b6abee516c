// Conversions between UTF-8 and UTF-16 as plainly as they can be written, a
// whole text at a time, for the Windows layer's tests and fuzz target to
// hold the layer's conversions, which work a piece at a time, against. A
// character is read whole from the ranges of its code point; a byte that
// starts none, and a surrogate without its other half, stand for U+FFFD.
// Units are wchar_t below 0x10000, as on Windows.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace reference {

inline void append_utf8(std::string& out, char32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | code >> 18);
        out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The UTF-8 of UTF-16 `units`.
inline std::string utf8(std::wstring_view units)
{
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char32_t unit = static_cast<char32_t>(units[i]);
        const char32_t next = i + 1 < units.size() ? static_cast<char32_t>(units[i + 1]) : 0;
        if (unit >= 0xD800 && unit <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
            append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            append_utf8(out, 0xFFFD);
        } else {
            append_utf8(out, unit);
        }
    }
    return out;
}

// The UTF-8 of UTF-16LE `bytes`, an odd last byte as U+FFFD.
inline std::string utf8_of_utf16le(std::string_view bytes)
{
    std::wstring units;
    for (std::size_t at = 0; at + 1 < bytes.size(); at += 2) {
        units += static_cast<wchar_t>(static_cast<unsigned char>(bytes[at]) |
                                      static_cast<unsigned char>(bytes[at + 1]) << 8);
    }
    return utf8(units) + (bytes.size() % 2 != 0 ? "\xEF\xBF\xBD" : "");
}

// The character at the start of `text` (not empty): its code point and its
// size; U+FFFD and 1 for a byte that starts none. `cut` when the text ends
// inside a character that it begins well.
struct character {
    char32_t code;
    std::size_t size;
    bool cut;
};

inline character first(std::string_view text)
{
    const auto byte = [text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned lead = byte(0);
    const std::size_t size = lead < 0x80                   ? 1
                             : lead >= 0xC0 && lead < 0xE0 ? 2
                             : lead >= 0xE0 && lead < 0xF0 ? 3
                             : lead >= 0xF0 && lead < 0xF8 ? 4
                                                           : 0;
    constexpr character none = {0xFFFD, 1, false};
    if (size == 0) {
        return none;
    }
    // The least and the most code point that the bytes there can begin.
    char32_t least = size == 1 ? lead : lead & (0xFFU >> (size + 1));
    char32_t most = least;
    for (std::size_t i = 1; i < size; ++i) {
        if (i < text.size() && (byte(i) & 0xC0) != 0x80) {
            return none;
        }
        const char32_t bits = i < text.size() ? byte(i) & 0x3FU : 0;
        least = least << 6 | bits;
        most = most << 6 | (i < text.size() ? bits : 0x3F);
    }
    // The code points that take `size` bytes, but the surrogates.
    constexpr char32_t first_of[] = {0, 0, 0x80, 0x800, 0x10000};
    const char32_t low = std::max(least, first_of[size]);
    const char32_t high = std::min(most, char32_t{0x10FFFF});
    const bool below = low <= std::min(high, char32_t{0xD7FF});
    const bool above = std::max(low, char32_t{0xE000}) <= high;
    if (!below && !above) {
        return none;
    }
    return size <= text.size() ? character{least, size, false} : character{0xFFFD, 1, true};
}

// The UTF-16 of UTF-8 `text`, each byte that is no part of a character as
// U+FFFD. A character that the text ends inside is left out, and its bytes
// are `cut`.
inline std::wstring utf16(std::string_view text, std::string* cut = nullptr)
{
    std::wstring out;
    while (!text.empty()) {
        const character c = first(text);
        if (c.cut) {
            break;
        }
        if (c.code < 0x10000) {
            out += static_cast<wchar_t>(c.code);
        } else {
            out += static_cast<wchar_t>(0xD800 + ((c.code - 0x10000) >> 10));
            out += static_cast<wchar_t>(0xDC00 + (c.code & 0x3FF));
        }
        text.remove_prefix(c.size);
    }
    if (cut != nullptr) {
        *cut = text;
    }
    return out;
}

}  // namespace reference
