// UTF-8, one character at a time: the decoder that the console's counting
// and control checks use, and the Windows console writer too.
#pragma once

#include <cstddef>
#include <string_view>

namespace utf8 {

inline constexpr char32_t replacement = 0xFFFD;  // stands for a byte that is no character
inline constexpr std::size_t longest = 4;        // the most bytes a character takes

struct character {
    enum kind : unsigned char { whole, incomplete, ill_formed };
    char32_t code;     // the code point; U+FFFD unless whole
    std::size_t size;  // its bytes; 1 unless whole
    kind is;           // incomplete: the text ends inside a well-formed sequence
};

// The character that `text` (not empty) starts with. A byte that starts no
// well-formed sequence is a character of its own, ill-formed or incomplete.
constexpr character decode(std::string_view text)
{
    const auto byte = [text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned lead = byte(0);
    if (lead < 0x80) {
        return {lead, 1, character::whole};
    }
    if (lead < 0xC2 || lead > 0xF4) {
        return {replacement, 1, character::ill_formed};
    }
    // The lead byte gives the length, and the range of the second byte rules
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
        if (i == text.size()) {
            return {replacement, 1, character::incomplete};
        }
        const unsigned next = byte(i);
        if (i == 1 ? next < low || next > high : (next & 0xC0U) != 0x80U) {
            return {replacement, 1, character::ill_formed};
        }
        code = code << 6 | (next & 0x3FU);
    }
    return {code, size, character::whole};
}

}  // namespace utf8
