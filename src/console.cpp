#include "console.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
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

// The second, third or fourth byte of a UTF-8 character: 10xxxxxx.
bool is_continuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0U) == 0x80U;
}

// The first byte of a UTF-8 character of two bytes or more: 11xxxxxx.
bool is_lead(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0U) == 0xC0U;
}

// The first byte after any white space, left in place.
int skip_blanks()
{
    // Once the output has failed, nobody sees the question this read would
    // answer: the run ends here, as failed.
    if (!std::cout) {
        throw input_closed{true};
    }
    std::streambuf* in = std::cin.rdbuf();
    int c = in->sgetc();
    while (!traits::eq_int_type(c, traits::eof()) && is_blank(c)) {
        c = in->snextc();
    }
    if (traits::eq_int_type(c, traits::eof())) {
        throw input_closed{};
    }
    return c;
}

// ------------------------------------------------------ system calls --

// Waits until `fd` is ready for `events`. False when poll itself fails.
bool wait_for(int fd, short events)
{
    pollfd ready{fd, events, 0};
    for (;;) {
        if (::poll(&ready, 1, -1) >= 0) {
            return true;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

// Whether a failed call is worth another try: it was interrupted, or `fd`
// is non-blocking and not ready yet, and has become ready for `events`.
bool try_again(int fd, short events)
{
    if (errno == EINTR) {
        return true;
    }
    return (errno == EAGAIN || errno == EWOULDBLOCK) && wait_for(fd, events);
}

// One read of up to `size` bytes: the bytes read, 0 at the end of input,
// -1 when the read fails.
ssize_t read_some(int fd, char* data, std::size_t size)
{
    for (;;) {
        const ssize_t got = ::read(fd, data, size);
        if (got >= 0 || !try_again(fd, POLLIN)) {
            return got;
        }
    }
}

// Writes all `size` bytes, on past short writes. False when a write fails.
bool write_all(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t put = ::write(fd, data, size);
        if (put > 0) {
            data += put;
            size -= static_cast<std::size_t>(put);
        } else if (put == 0 || !try_again(fd, POLLOUT)) {
            return false;
        }
    }
    return true;
}

}  // namespace

// --------------------------------------------------------------- words --

word read_word()
{
    char kept[kept_length];  // the word's first bytes
    std::size_t size = 0;
    bool cut = false;
    bool cut_in_character = false;
    std::streambuf* in = std::cin.rdbuf();
    // The end of input after the first byte just closes the word.
    for (int c = skip_blanks(); !traits::eq_int_type(c, traits::eof()) && !is_blank(c);
         c = in->snextc()) {
        if (size < kept_length) {
            kept[size++] = traits::to_char_type(c);
        } else if (!cut) {
            cut = true;
            cut_in_character = is_continuation(traits::to_char_type(c));
        }
    }
    return {std::string(kept, size), cut, cut_in_character};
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
        put("\ninvalid number : ");
        show(w);
    }
    return n;
}

// -------------------------------------------------------------- output --

void show(std::string_view text)
{
    // Runs of ordinary bytes go out whole, each control character as two.
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (is_control(text[i])) {
            put(text.substr(run, i - run));
            const char caret[] = {'^', text[i] == '\x7f' ? '?' : static_cast<char>(text[i] + 0x40)};
            put({caret, sizeof caret});
            run = i + 1;
        }
    }
    put(text.substr(run));
}

void show(const word& w)
{
    std::string_view text = w.text;
    if (w.cut_in_character) {
        // Leave out the start of the character that the cut went through:
        // its continuation bytes (three at most), and the byte that leads it.
        std::size_t whole = text.size();
        while (whole > 0 && text.size() - whole < 3 && is_continuation(text[whole - 1])) {
            --whole;
        }
        if (whole > 0 && is_lead(text[whole - 1])) {
            --whole;
        }
        text = text.substr(0, whole);
    }
    show(text);
}

// ------------------------------------------------------- stream buffers --

input_buffer::input_buffer(int fd, std::ostream& shown) : fd_(fd), shown_(shown)
{
    setg(block_, block_, block_);
}

input_buffer::int_type input_buffer::underflow()
{
    if (state_ == state::open) {
        // The program may wait in this read: what it has printed, the
        // prompt above all, must be on the screen first. When it cannot be,
        // nothing is read.
        shown_.flush();
        const ssize_t got = shown_ ? read_some(fd_, block_, sizeof block_) : -1;
        if (got > 0) {
            setg(block_, block_, block_ + got);
            return traits::to_int_type(*gptr());
        }
        state_ = got == 0 ? state::ended : state::failed;
    }
    // A read that failed may have cut the word being read: not even that is
    // taken, as the read throws, now and every time after.
    if (state_ == state::failed) {
        throw input_closed{true};
    }
    return traits::eof();
}

output_buffer::output_buffer(int fd) : fd_(fd)
{
    setp(block_, block_ + sizeof block_);
}

std::streamsize output_buffer::xsputn(const char* s, std::streamsize n)
{
    // Nearly every piece fits in what is left of the block: copy it in one
    // step. A longer one is put byte by byte as the standard says, and each
    // time the block is full, overflow() writes it out. Once a write has
    // failed, overflow() takes nothing, and so neither does this.
    if (!failed_ && n <= epptr() - pptr()) {
        traits::copy(pptr(), s, static_cast<std::size_t>(n));
        pbump(static_cast<int>(n));
        return n;
    }
    return std::streambuf::xsputn(s, n);
}

output_buffer::int_type output_buffer::overflow(int_type c)
{
    if (sync() != 0) {
        return traits::eof();
    }
    if (!traits::eq_int_type(c, traits::eof())) {
        *pptr() = traits::to_char_type(c);
        pbump(1);
    }
    return traits::not_eof(c);
}

int output_buffer::sync()
{
    if (!failed_) {
        failed_ = !write_all(fd_, pbase(), static_cast<std::size_t>(pptr() - pbase()));
        setp(block_, block_ + sizeof block_);
    }
    return failed_ ? -1 : 0;
}

standard_streams::standard_streams()
    : out_(STDOUT_FILENO),
      in_(STDIN_FILENO, std::cout),
      old_out_(std::cout.rdbuf(&out_)),
      old_in_(std::cin.rdbuf(&in_))
{
}

standard_streams::~standard_streams()
{
    std::cout.flush();
    std::cout.rdbuf(old_out_);
    std::cin.rdbuf(old_in_);
}

}  // namespace console
