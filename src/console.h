// The console: words read from standard input, and the dialogue's texts
// written to standard output, each through a block of the program's own.
// What was put goes out when the block is full, and just before every read
// of standard input: a prompt is on the screen while the program waits, yet
// typed-ahead answers cost no write. Once a read or a write has failed, the
// console has failed for good: nothing more is written, and every read
// gives nothing.
#pragma once

#include <algorithm>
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
// byte order mark at the very start of the input is skipped.
void open();

// Writes out what was put.
void flush();

// Whether a read has given nothing: the input had ended, or a read or a
// write had failed. Every read after it gives nothing too.
bool closed();

// Whether a read or a write has failed.
bool failed();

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
    char bytes[kept_length + utf8::longest - 1];
    std::size_t size = 0;  // bytes kept
    bool cut = false;      // the word was longer than kept_length

    [[nodiscard]] std::string_view text() const
    {
        return {bytes, size};
    }
};

// Skip white space, then read the next word, or take the one byte after
// it; nothing when the console is closed.
std::optional<word> read_word();
std::optional<char> read_answer();

// The value of a whole signed 32-bit decimal: digits, with a sign just
// before the first one. Anything else, a cut word included, is nullopt.
std::optional<int> to_number(const word& w);

// Reads a word as a number. Nothing when the console is closed, and for a
// word that is none, which is shown back as "invalid number".
std::optional<int> read_number();

namespace detail {

// The console's whole state, here for put and put_number below. All zero
// at start, so that it takes no room in the program's file.
struct state {
    char output[output_block];  // what has been put since the last write
    std::size_t filled;         // how many bytes of `output` that is
    char input[input_block];    // what the last read brought in
    std::size_t next;           // the first byte of `input` not yet taken
    std::size_t end;            // the end of what the last read brought in
    bool started;               // something has been read
    bool ended;                 // the input has ended, and stays ended
    bool closed;                // a read has given nothing
    bool failed;                // a read or a write failed
    bool output_lost;           // a write failed: nothing more goes out
};
extern state the;

// What put and put_number leave to a call: text that the block cannot take
// whole, and numbers that are no single digit.
void put_across(std::string_view text);
void put_digits(int n);

}  // namespace detail

// Put text, or a number in decimal, into the output block. Inline, as the
// occupancy table alone is some 150 pieces of a few bytes.
inline void put(std::string_view text)
{
    detail::state& the = detail::the;
    if (text.size() > output_block - the.filled) {
        detail::put_across(text);
        return;
    }
    std::copy(text.begin(), text.end(), the.output + the.filled);
    the.filled += text.size();
}
inline void put_number(int n)
{
    if (n < 0 || n > 9) {
        detail::put_digits(n);
        return;
    }
    const char digit = static_cast<char>('0' + n);
    put({&digit, 1});
}

// Puts text the user typed so that no input can move the cursor or change
// the terminal: each control character in the notation of cat -v (^@ for a
// zero byte, ^[ for ESC, ^? for DEL, M-^[ for U+009B), every other byte as
// it is.
void put_escaped(std::string_view text);

}  // namespace console
