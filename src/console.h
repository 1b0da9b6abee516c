// The console: whitespace-delimited words read from standard input, and the
// dialogue's texts written to standard output, each through one block of
// the program's own.
//
// What has been put is written out just before every read of standard
// input, and only then or when the block is full, so a prompt is on the
// screen while the program waits, yet typed-ahead answers cost no write.
// Once a read or a write has failed, the console is failed for good: no
// more is written, and every read ends the run.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform.h"

namespace console {

// The size of the blocks in which standard output goes out: half of a
// pipe's usual capacity, so that the reader empties one block while the
// program fills the next.
inline constexpr std::size_t output_block = std::size_t{32} * 1024;

// The size of the blocks in which standard input is read.
inline constexpr std::size_t input_block = std::size_t{64} * 1024;

// Starts the console on `in` and `out`, with empty blocks, not failed. A
// UTF-8 byte order mark at the very start of `in` is skipped.
void open(platform::handle in, platform::handle out);

// Writes out what has been put. A write that fails fails the console.
void flush();

// Whether a read or a write has failed.
bool failed();

// Thrown by a read that finds no more to read: the input has ended, or the
// console has failed.
struct closed {};

// ----------------------------------------------------------- characters --

// A character is a Unicode code point in well-formed UTF-8. A byte that is
// not part of one counts as a character of its own, so text in a one-byte
// code page (Latin-1, Windows-1252) counts a character a byte.

// How many characters `text` holds.
std::size_t characters(std::string_view text);

// Whether `text` holds a control character: a byte 0x00 to 0x1F or 0x7F,
// or a code point U+0080 to U+009F (C2 80 to C2 9F). A single byte 0x80 to
// 0x9F is a letter of Windows-1252, not a control.
bool has_control(std::string_view text);

// ---------------------------------------------------------------- words --

// The most bytes of a word that are kept, and shown back in messages: the
// most that nine characters of four bytes take.
inline constexpr std::size_t kept_length = 36;

// One word: bytes between white space (blank, tab, line end, CR, VT, FF).
// Only its first kept_length bytes are held, ending where a character ends;
// the rest is read through and dropped, so no word can make memory grow.
struct word {
    std::string text;  // the word, or the part of it that is kept
    bool cut = false;  // the word was longer than kept_length
};

// Skips white space and reads the next word.
word read_word();

// Skips white space and takes the one byte after it.
char read_answer();

// The value of a whole signed 32-bit decimal integer: digits, with a sign
// just before the first one. Anything else, a cut word included, gives
// nullopt.
std::optional<int> to_number(const word& w);

// Reads a word as a number; a word that is not one is shown back as
// "invalid number" and gives nullopt.
std::optional<int> read_number();

// --------------------------------------------------------------- output --

// Puts `text` into the output block.
void put(std::string_view text);

// Puts `n` in decimal, with its minus sign.
void put_number(int n);

// Puts text the user typed so that no input can move the cursor or change
// the terminal: each control character in a visible notation, as cat -v
// writes it (^@ for a zero byte, ^[ for ESC, ^? for DEL, M-^[ for U+009B),
// every other byte as it is.
void put_escaped(std::string_view text);

}  // namespace console
