// Console input: whitespace-delimited words read from standard input.
//
// Every read here flushes standard output just before it would have to wait
// for more input, so a prompt is always on the screen while the program
// waits, yet piped or typed-ahead answers cost no flush at all.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace console {

// Thrown by every read once standard input has ended or failed.
struct input_closed {};

// How much of a word is kept, and shown back in messages.
inline constexpr std::size_t kept_length = 32;

// One whitespace-delimited word. Only its first kept_length bytes are held;
// the rest is read through and dropped, so no word can make memory grow.
struct word {
    std::string text;  // the word, or its first kept_length bytes
    bool cut = false;  // the word was longer than kept_length
};

// Skips white space and reads the next word.
word read_word();

// Skips white space and takes the one character after it.
char read_answer();

// The value of a whole signed 32-bit decimal integer: an optional sign, then
// digits only. Anything else, a cut word included, gives nullopt.
std::optional<int> to_number(const word& w);

// Reads a word as a number; a word that is not one is shown back as
// "invalid number" and gives nullopt.
std::optional<int> read_number();

}  // namespace console
