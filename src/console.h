// The console: words read from standard input, and the dialogue's texts
// written to standard output, each through a block of the program's own.
// What was put goes out when the block is full, and just before every read
// of standard input: a prompt is on the screen while the program waits, yet
// typed-ahead answers cost no write. Once a read or a write has failed, the
// console has failed for good: every read gives the end, and after a failed
// write nothing more is written.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "utf8.h"

namespace console {

// Standard output goes out in blocks of half a pipe's usual capacity, so
// that the reader empties one while the program fills the next; standard
// input comes in blocks of the same size, some hundreds of answers each.
inline constexpr std::size_t output_block = std::size_t{32} * 1024;
inline constexpr std::size_t input_block = output_block;

// The most bytes of a word that are kept, and shown back in messages.
inline constexpr std::size_t kept_length = 36;

// The most bytes that one character takes.
inline constexpr std::size_t longest_character = utf8::longest;

// Starts the console on the standard streams, its blocks empty. A UTF-8
// byte order mark at the very start of the input is skipped, by the first
// read.
void open();

// Writes out what was put.
void flush();

// Ends the console: writes out what was put and, when a read or a write
// has failed, says why on standard error, in one line, once. False when
// one failed.
bool finish();

// Whether a read has given the end: the input had ended, or a read or a
// write had failed. Every read after it gives the end too.
bool closed();

// A character is a code point in well-formed UTF-8, or else a byte of its
// own: text in a one-byte code page (Windows-1252) counts a character a
// byte. How many characters `text` holds:
std::size_t characters(std::string_view text);

// Whether `text` holds a control character: a byte 0x00 to 0x1F or 0x7F,
// or U+0080 to U+009F (C2 80 to C2 9F). A byte 0x80 to 0x9F alone is a
// letter of Windows-1252.
bool has_control(std::string_view text);

// The bytes between white space (blank, tab, line end, CR, VT, FF). Only the
// first kept_length of them are held, ending where a character ends; the
// rest is read through and dropped, so no word can make memory grow.
struct word {
    // Its first bytes: the part kept, and as many after it as the rest of
    // a character can take, read to tell whether the cut goes through one.
    char bytes[kept_length + utf8::longest - 1] = {};
    std::size_t size = 0;  // bytes kept
    bool cut = false;      // the word was longer than kept_length

    [[nodiscard]] std::string_view text() const
    {
        return {bytes, size};
    }
};

// What a read gives, one of three: the value read; a refusal, the word
// already shown back with the reason; or the end of the console, after
// which every read gives the end. No truth value stands for them, so that a
// caller who asks again after a refusal stops at the end.
enum class outcome : unsigned char { read, refused, ended };

template <class T>
struct [[nodiscard]] answer {
    outcome is;
    T value{};  // what was read, when it is read
};

// Skip white space, then read the next word, or take the one byte after
// it. Neither refuses.
[[nodiscard]] answer<word> read_word();
[[nodiscard]] answer<char> read_answer();

// The value of a whole signed 32-bit decimal: digits, with a sign just
// before the first one. Anything else, a cut word included, is nullopt.
[[nodiscard]] std::optional<int> to_number(const word& w);

// Reads a word as a number. A word that is none is refused, and shown back
// as "invalid number".
[[nodiscard]] answer<int> read_number();

// Put text, or a number in decimal, into the output block.
void put(std::string_view text);
void put_number(int n);

// Puts text the user typed so that no input can move the cursor or change
// a terminal in UTF-8: each control character in the notation of cat -v
// (^@ for a zero byte, ^[ for ESC, ^? for DEL, M-^[ for U+009B). A byte 0x80
// to 0x9F that is no part of a character is shown the same way (M-^[ for a
// lone 9B, which a terminal in an 8-bit code takes for CSI); every other
// byte as it is, so such a terminal still gets the bytes of a letter.
void put_escaped(std::string_view text);

}  // namespace console
