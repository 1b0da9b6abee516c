#include "console.h"

#include <cstdint>
#include <ios>
#include <iostream>
#include <limits>
#include <streambuf>
#include <string_view>

namespace console {

namespace {

using traits = std::char_traits<char>;

// White space between words. A zero byte counts as white space too: names
// are kept as zero-terminated text, so a zero inside a word would silently
// shorten it, or leave a booked guest with an empty name.
bool is_blank(int c)
{
    switch (c) {
        case ' ':
        case '\t':
        case '\n':
        case '\v':
        case '\f':
        case '\r':
        case '\0':
            return true;
        default:
            return false;
    }
}

// The next input byte, left in place; traits::eof() at the end of input.
// A read that fails throws input_closed, marked as failed.
// When nothing is buffered or waiting, the read below will block, so this is
// the moment to put the pending prompt on the screen.
int peek()
{
    std::streambuf* in = std::cin.rdbuf();
    try {
        if (in->in_avail() <= 0) {
            std::cout.flush();
        }
        return in->sgetc();
    } catch (const std::ios_base::failure&) {
        // A file buffer throws when the read itself fails (standard input
        // closed, a directory, a device error; it retries an interrupted
        // read itself). The word being read may go on past the failure, so
        // not even that is taken: the run ends here, as failed.
        throw input_closed{true};
    }
}

// The first byte after any white space, left in place.
int skip_blanks()
{
    // An end of input that an earlier read met (see read_word()) ends this
    // read too, before anything more is read.
    const bool ended = std::cin.eof();
    for (;;) {
        const int c = ended ? traits::eof() : peek();
        if (traits::eq_int_type(c, traits::eof())) {
            throw input_closed{};
        }
        if (!is_blank(c)) {
            return c;
        }
        std::cin.rdbuf()->sbumpc();
    }
}

}  // namespace

word read_word()
{
    word w;
    std::streambuf* in = std::cin.rdbuf();
    // The end of input after the first byte just closes the word.
    int c = skip_blanks();
    for (; !traits::eq_int_type(c, traits::eof()) && !is_blank(c); c = peek()) {
        if (w.text.size() < kept_length) {
            w.text.push_back(traits::to_char_type(c));
        } else {
            w.cut = true;
        }
        in->sbumpc();
    }
    // A terminal reports the end of input (Ctrl-D) once and then reads on.
    // The end stays in the stream's state, so that the next read ends the
    // run instead of asking again and waiting.
    if (traits::eq_int_type(c, traits::eof())) {
        std::cin.setstate(std::ios_base::eofbit);
    }
    return w;
}

char read_answer()
{
    const int c = skip_blanks();
    std::cin.rdbuf()->sbumpc();
    return traits::to_char_type(c);
}

std::optional<int> to_number(const word& w)
{
    if (w.cut) {
        return std::nullopt;
    }
    std::string_view digits = w.text;
    const bool negative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
        digits.remove_prefix(1);
    }
    if (digits.empty()) {
        return std::nullopt;
    }
    // Magnitude of the most negative int; anything larger is out of range
    // either way, and stopping there keeps the sum from overflowing.
    constexpr std::int64_t limit = std::int64_t{std::numeric_limits<int>::max()} + 1;
    std::int64_t magnitude = 0;
    for (const char d : digits) {
        if (d < '0' || d > '9') {
            return std::nullopt;
        }
        magnitude = magnitude * 10 + (d - '0');
        if (magnitude > limit) {
            return std::nullopt;
        }
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

std::optional<int> read_number()
{
    const word w = read_word();
    const std::optional<int> n = to_number(w);
    if (!n) {
        std::cout << "\ninvalid number : " << w.text;
    }
    return n;
}

// -------------------------------------------------------------- output --

void put(std::string_view text)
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

output_blocks::output_blocks() : next_(std::cout.rdbuf(this))
{
    setp(block_, block_ + sizeof block_);
}

output_blocks::~output_blocks()
{
    std::cout.flush();
    std::cout.rdbuf(next_);
}

std::streamsize output_blocks::xsputn(const char* s, std::streamsize n)
{
    // Nearly every piece fits in what is left of the block: copy it in one
    // step, without the general loop that can end a block on the way.
    if (n <= epptr() - pptr()) {
        traits::copy(pptr(), s, static_cast<std::size_t>(n));
        pbump(static_cast<int>(n));
        return n;
    }
    return std::streambuf::xsputn(s, n);
}

output_blocks::int_type output_blocks::overflow(int_type c)
{
    if (sync() != 0) {
        return traits::eof();
    }
    if (!traits::eq_int_type(c, traits::eof())) {
        sputc(traits::to_char_type(c));
    }
    return traits::not_eof(c);
}

int output_blocks::sync()
{
    const std::streamsize gathered = pptr() - pbase();
    const bool passed = next_->sputn(pbase(), gathered) == gathered && next_->pubsync() == 0;
    setp(block_, block_ + sizeof block_);
    return passed ? 0 : -1;
}

}  // namespace console
