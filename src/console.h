// The console: whitespace-delimited words read from standard input, the
// dialogue's texts written to standard output, and the two stream buffers
// through which std::cin and std::cout read and write the standard streams.
//
// Standard output is flushed just before every read of standard input, and
// only then, so a prompt is always on the screen while the program waits,
// yet piped or typed-ahead answers cost at most one flush for every block
// of input.
#pragma once

#include <cstddef>
#include <ios>
#include <iostream>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

#include "platform.h"

namespace console {

// Thrown by every read once standard input has ended or failed, or once
// standard output has failed: nobody would see what the program asks.
struct input_closed {
    bool failed = false;  // a read or a write failed: this is no plain end of input
};

// ----------------------------------------------------------- characters --

// A character is a Unicode code point in well-formed UTF-8. A byte that is
// not part of one counts as a character of its own, so text in a one-byte
// code page (Latin-1, Windows-1252) counts a character a byte.

// The bytes of the character that `text` starts with (0 for no text).
std::size_t character_size(std::string_view text);

// How many characters `text` holds.
std::size_t characters(std::string_view text);

// Whether `text` holds a control character: a byte 0x01 to 0x1F or 0x7F,
// or a code point U+0080 to U+009F (C2 80 to C2 9F). A single byte 0x80 to
// 0x9F is a letter of Windows-1252, not a control.
bool has_control(std::string_view text);

// ---------------------------------------------------------------- words --

// The most bytes of a word that are kept, and shown back in messages: the
// most that nine characters of four bytes take.
inline constexpr std::size_t kept_length = 36;

// One whitespace-delimited word. Only its first kept_length bytes are held,
// ending where a character ends; the rest is read through and dropped, so
// no word can make memory grow.
struct word {
    std::string text;  // the word, or the part of it that is kept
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

// --------------------------------------------------------------- output --

// Writes `text` on std::cout, straight into its stream buffer: the
// dialogue's texts are literals whose lengths the compiler knows, and need
// no sentry or length count of operator<<. As operator<< does, it writes
// nothing once std::cout has failed, and marks std::cout failed when the
// buffer takes less than the whole text.
inline void put(std::string_view text)
{
    if (!std::cout.good()) {
        std::cout.setstate(std::ios_base::failbit);
        return;
    }
    const auto size = static_cast<std::streamsize>(text.size());
    if (std::cout.rdbuf()->sputn(text.data(), size) != size) {
        std::cout.setstate(std::ios_base::badbit);
    }
}

// Writes `n` in decimal, with its minus sign.
void put_number(int n);

// Writes text the user typed so that no input can move the cursor or change
// the terminal: each control character in a visible notation, as cat -v
// writes it (^[ for ESC, ^? for DEL, M-^[ for U+009B), every other byte as
// it is.
void show(std::string_view text);

// ------------------------------------------------------- stream buffers --

// The size of the blocks in which standard output goes out: half of a
// pipe's usual capacity, so that the reader empties one block while the
// program fills the next.
inline constexpr std::size_t output_block = std::size_t{32} * 1024;

// The size of the blocks in which standard input is read.
inline constexpr std::size_t input_block = std::size_t{64} * 1024;

// A stream read a block at a time, only when the block is empty, flushing
// `shown` just before each read, so that whatever was printed is on the
// screen while the program waits. The end of input, once met, stays met: a
// terminal that reports it (Ctrl-D) and would read on is never asked again.
// A read that fails, or a flush that fails, throws input_closed, marked as
// failed.
class input_buffer final : public std::streambuf {
public:
    input_buffer(platform::handle h, std::ostream& shown);

private:
    int_type underflow() override;

    platform::handle handle_;
    std::ostream& shown_;
    enum class state { open, ended, failed } state_ = state::open;
    char block_[input_block];  // what the last read brought in
};

// A stream written in blocks of output_block bytes. Once a write has
// failed, nothing more is written: what would come after the lost text
// never goes out.
class output_buffer final : public std::streambuf {
public:
    explicit output_buffer(platform::handle h);

private:
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int_type overflow(int_type c) override;
    int sync() override;

    platform::handle handle_;
    bool failed_ = false;       // a write has failed
    char block_[output_block];  // the block being gathered
};

// While it lives, std::cin reads standard input and std::cout writes
// standard output through the buffers above. It flushes std::cout when it
// goes, and gives both streams back the buffers they had.
class standard_streams {
public:
    standard_streams();
    ~standard_streams();
    standard_streams(const standard_streams&) = delete;
    standard_streams& operator=(const standard_streams&) = delete;
    standard_streams(standard_streams&&) = delete;
    standard_streams& operator=(standard_streams&&) = delete;

private:
    output_buffer out_;
    input_buffer in_;
    std::streambuf* old_out_;
    std::streambuf* old_in_;
};

}  // namespace console
