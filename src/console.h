// Console input: whitespace-delimited words read from standard input; and
// the blocks in which standard output goes out.
//
// Every read here flushes standard output just before it would have to wait
// for more input, so a prompt is always on the screen while the program
// waits, yet piped or typed-ahead answers cost no flush at all.
#pragma once

#include <cstddef>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>

namespace console {

// Thrown by every read once standard input has ended or failed.
struct input_closed {
    bool failed = false;  // a read failed: this is no plain end of input
};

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

// Writes `text` on std::cout. It goes straight to the stream buffer, without
// the sentry and the length count that every operator<< costs: the
// dialogue's texts are literals, whose lengths the compiler knows. As
// operator<< does, it writes nothing once std::cout has failed, and marks
// std::cout failed when the buffer takes less than the whole text.
void put(std::string_view text);

// The size of the blocks in which standard output goes out: half of a
// pipe's usual capacity, so that the reader empties one block while the
// program fills the next.
inline constexpr std::size_t output_block = std::size_t{32} * 1024;

// While it lives, std::cout writes into it. It hands each full block, and
// whatever it holds when std::cout is flushed, to the stream buffer that
// std::cout had before, in one go. That buffer (libstdc++ gives std::cout
// 8 KiB) passes a block this large straight to the system in one write.
class output_blocks final : private std::streambuf {
public:
    output_blocks();
    ~output_blocks() override;
    output_blocks(const output_blocks&) = delete;
    output_blocks& operator=(const output_blocks&) = delete;
    output_blocks(output_blocks&&) = delete;
    output_blocks& operator=(output_blocks&&) = delete;

private:
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int_type overflow(int_type c) override;
    int sync() override;

    std::streambuf* next_;      // where std::cout wrote before
    char block_[output_block];  // the block being gathered
};

}  // namespace console
