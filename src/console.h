// The console: whitespace-delimited words read from standard input, the
// dialogue's texts written to standard output, and the two stream buffers
// through which std::cin and std::cout read and write descriptors 0 and 1.
//
// Standard output is flushed just before every read(2) of standard input,
// and only then, so a prompt is always on the screen while the program
// waits, yet piped or typed-ahead answers cost at most one flush for every
// block of input.
#pragma once

#include <cstddef>
#include <ios>
#include <iostream>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

namespace console {

// Thrown by every read once standard input has ended or failed, or once
// standard output has failed: nobody would see what the program asks.
struct input_closed {
    bool failed = false;  // a read or a write failed: this is no plain end of input
};

// How much of a word is kept, and shown back in messages.
inline constexpr std::size_t kept_length = 32;

// One whitespace-delimited word. Only its first kept_length bytes are held;
// the rest is read through and dropped, so no word can make memory grow.
struct word {
    std::string text;               // the word, or its first kept_length bytes
    bool cut = false;               // the word was longer than kept_length
    bool cut_in_character = false;  // the first byte left out continues a UTF-8 character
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

// Bytes 0x01 to 0x1F and 0x7F. A word never holds the blanks among them.
constexpr bool is_control(char c)
{
    const auto b = static_cast<unsigned char>(c);
    return (b >= 0x01 && b < 0x20) || b == 0x7F;
}

// Writes `text` on std::cout. It goes straight to the stream buffer, without
// the sentry and the length count that every operator<< costs: the
// dialogue's texts are literals, whose lengths the compiler knows. As
// operator<< does, it writes nothing once std::cout has failed, and marks
// std::cout failed when the buffer takes less than the whole text.
inline void put(std::string_view text)
{
    if (!std::cout.good()) {
        std::cout.setstate(std::ios_base::failbit);
        return;
    }
    const auto size = static_cast<std::streamsize>(text.size());
    try {
        if (std::cout.rdbuf()->sputn(text.data(), size) != size) {
            std::cout.setstate(std::ios_base::badbit);
        }
    } catch (...) {
        // A buffer that throws has failed to write, as operator<< counts it.
        std::cout.setstate(std::ios_base::badbit);
    }
}

// Writes a word the user typed, as the program shows it back: a word cut
// inside a UTF-8 character ends before that character, and each control
// character is written as cat -v shows it (^[ for ESC, ^? for DEL), so that
// no input can move the cursor or change the terminal. Every other byte is
// written as it is.
void show(const word& w);
void show(std::string_view text);  // a word kept whole, such as a guest's name

// The size of the blocks in which standard output goes out: half of a
// pipe's usual capacity, so that the reader empties one block while the
// program fills the next.
inline constexpr std::size_t output_block = std::size_t{32} * 1024;

// The size of the blocks in which standard input is read.
inline constexpr std::size_t input_block = std::size_t{64} * 1024;

// Descriptor `fd` read with read(2) into a block of its own. It reads only
// when the block is empty, and flushes `shown` just before each read, so
// that whatever was printed is on the screen while the program waits. An
// interrupted read is retried, and a descriptor left non-blocking is waited
// for with poll(2). The end of input, once met, stays met: a terminal that
// reports it (Ctrl-D) and would read on is never asked again. A read that
// fails, or a flush that fails, throws input_closed, marked as failed.
class input_buffer final : public std::streambuf {
public:
    input_buffer(int fd, std::ostream& shown);

private:
    int_type underflow() override;

    int fd_;
    std::ostream& shown_;
    enum class state { open, ended, failed } state_ = state::open;
    char block_[input_block];  // what the last read brought in
};

// Descriptor `fd` written with write(2), in blocks of output_block bytes.
// Short writes are written on and interrupted ones retried. Once a write
// has failed, the buffer takes nothing more: what would come after the
// lost text is never written.
class output_buffer final : public std::streambuf {
public:
    explicit output_buffer(int fd);

private:
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int_type overflow(int_type c) override;
    int sync() override;

    int fd_;
    bool failed_ = false;       // a write has failed
    char block_[output_block];  // the block being gathered
};

// While it lives, std::cin reads descriptor 0 and std::cout writes
// descriptor 1 through the buffers above. It flushes std::cout when it goes,
// and gives both streams back the buffers they had.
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
