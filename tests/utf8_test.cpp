// The UTF-8 decoder, on every kind of sequence: whole, incomplete and
// ill-formed.

#include "utf8.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace {

// Checks utf8::decode against a table: a row gives some bytes and the code, size and kind expected
// for the character they start with. Rows sit on both sides of the limits that a lead byte sets
// for its second byte, so ED 9F BF is whole and ED A0 80 ill-formed. One loop decodes each row
// once and compares the three results.
struct DecodeCase {
    const char* what;
    // A std::string keeps its length, so the zero byte row holds one byte; a C string would end
    // there and be empty.
    std::string text;
    char32_t code;  // of its first character
    // E6 9D is incomplete, as a third byte could still finish it; E6 9D 41 is ill-formed, as 41
    // cannot.
    utf8::character::kind is;
    // Is 1 for a row that is not whole, however many bytes began well: F0 9F 98 C3 gives 1, not 3.
    std::size_t size;  // of its first character
};

TEST(Utf8, DecodesWellFormedSequencesAndOneByteOfAnythingElse)
{
    using c = utf8::character;
    constexpr char32_t bad = utf8::replacement;
    // "\xC2" and "A" are separate literals because a hex escape takes every hex digit after it,
    // and would read C2A.
    const DecodeCase cases[] = {
        {"ASCII", "A", 'A', c::whole, 1},
        {"a zero byte", std::string(1, '\0'), 0, c::whole, 1},
        {"DEL", "\x7F", 0x7F, c::whole, 1},
        {"the first of two bytes", "\xC2\x80", 0x80, c::whole, 2},
        {"inverted exclamation mark", "\xC2\xA1", 0xA1, c::whole, 2},
        {"two bytes", "\xC3\xA9", 0xE9, c::whole, 2},
        {"the last of two bytes", "\xDF\xBF", 0x7FF, c::whole, 2},
        {"the first of three bytes", "\xE0\xA0\x80", 0x800, c::whole, 3},
        {"Hangul", "\xEA\xB0\x80", 0xAC00, c::whole, 3},
        {"a CJK letter led by E5 with A0 to BF after", "\xE5\xB0\x8F", 0x5C0F, c::whole, 3},
        {"the last before the surrogates", "\xED\x9F\xBF", 0xD7FF, c::whole, 3},
        {"the first after the surrogates", "\xEE\x80\x80", 0xE000, c::whole, 3},
        {"fullwidth A", "\xEF\xBC\xA1", 0xFF21, c::whole, 3},
        {"the byte order mark", "\xEF\xBB\xBF", 0xFEFF, c::whole, 3},
        {"the first of four bytes", "\xF0\x90\x80\x80", 0x10000, c::whole, 4},
        {"four bytes", "\xF0\x9F\x98\x80", 0x1F600, c::whole, 4},
        {"the highest code point", "\xF4\x8F\xBF\xBF", 0x10FFFF, c::whole, 4},
        {"overlong two bytes", "\xC0\x80", bad, c::ill_formed, 1},
        {"overlong two bytes led by C1", "\xC1\xBF", bad, c::ill_formed, 1},
        {"overlong three bytes", "\xE0\x9F\xBF", bad, c::ill_formed, 1},
        {"overlong four bytes", "\xF0\x8F\xBF\xBF", bad, c::ill_formed, 1},
        {"a surrogate", "\xED\xA0\x80", bad, c::ill_formed, 1},
        {"past U+10FFFF", "\xF4\x90\x80\x80", bad, c::ill_formed, 1},
        {"a lead byte past U+10FFFF's", "\xF5\x80\x80\x80", bad, c::ill_formed, 1},
        {"a byte no UTF-8 has", "\xFF", bad, c::ill_formed, 1},
        {"a continuation byte alone", "\x9B", bad, c::ill_formed, 1},
        {"the lowest continuation byte alone", "\x80", bad, c::ill_formed, 1},
        {"a lead byte and ASCII",
         "\xC2"
         "A",
         bad, c::ill_formed, 1},
        {"ASCII where the third byte goes", "\xE6\x9D\x41", bad, c::ill_formed, 1},
        {"a lead byte where the third byte goes", "\xE4\xB8\xC3\xA9", bad, c::ill_formed, 1},
        {"a lead byte where the fourth byte goes", "\xF0\x9F\x98\xC3", bad, c::ill_formed, 1},
        {"a lone lead byte at the end", "\xC2", bad, c::incomplete, 1},
        {"three bytes cut after two", "\xE6\x9D", bad, c::incomplete, 1},
        {"four bytes cut after three", "\xF0\x9F\x98", bad, c::incomplete, 1},
    };
    for (const DecodeCase& t : cases) {
        SCOPED_TRACE(t.what);
        const utf8::character got = utf8::decode(t.text);
        // EXPECT, not ASSERT, lets the other fields and rows be checked after a mismatch.
        EXPECT_EQ(got.code, t.code);
        EXPECT_EQ(got.size, t.size);
        EXPECT_EQ(got.is, t.is);
    }
}

}  // namespace
