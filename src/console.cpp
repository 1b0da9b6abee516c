#include "console.h"

#include <cstdint>
#include <ios>
#include <iostream>
#include <limits>
#include <streambuf>
#include <string_view>

#include "platform.h"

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

unsigned byte(std::string_view text, std::size_t i)
{
    return static_cast<unsigned char>(text[i]);
}

// The C0 controls and DEL, as single bytes; U+0080 to U+009F, the C1
// controls, as the two bytes C2 80 to C2 9F. `size` is the character's.
bool is_control(std::string_view text, std::size_t size)
{
    const unsigned first = byte(text, 0);
    if (size == 1) {
        return (first >= 0x01 && first < 0x20) || first == 0x7F;
    }
    return size == 2 && first == 0xC2 && byte(text, 1) < 0xA0;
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

}  // namespace

// ----------------------------------------------------------- characters --

std::size_t character_size(std::string_view text)
{
    if (text.empty()) {
        return 0;
    }
    // The well-formed sequences: the lead byte gives the length, and the
    // range of the second byte rules out overlong forms, surrogates and
    // code points past U+10FFFF.
    const unsigned lead = byte(text, 0);
    if (lead < 0xC2 || lead > 0xF4) {
        return 1;  // ASCII, or a byte that leads no UTF-8 character
    }
    std::size_t size = 4;
    unsigned low = 0x80;
    unsigned high = 0xBF;
    if (lead < 0xE0) {
        size = 2;
    } else if (lead < 0xF0) {
        size = 3;
        low = lead == 0xE0 ? 0xA0 : low;
        high = lead == 0xED ? 0x9F : high;
    } else {
        low = lead == 0xF0 ? 0x90 : low;
        high = lead == 0xF4 ? 0x8F : high;
    }
    if (text.size() < size || byte(text, 1) < low || byte(text, 1) > high) {
        return 1;
    }
    for (std::size_t i = 2; i < size; ++i) {
        if ((byte(text, i) & 0xC0U) != 0x80U) {
            return 1;
        }
    }
    return size;
}

std::size_t characters(std::string_view text)
{
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); at += character_size(text.substr(at))) {
        ++count;
    }
    return count;
}

bool has_control(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t size = character_size(text.substr(at));
        if (is_control(text.substr(at), size)) {
            return true;
        }
        at += size;
    }
    return false;
}

// ---------------------------------------------------------------- words --

word read_word()
{
    // A character of four bytes that starts inside the kept part can end
    // three bytes past it: those are held too, to tell where the cut goes.
    constexpr std::size_t held = kept_length + 3;
    char first[held];  // the word's first bytes
    std::size_t size = 0;
    std::streambuf* in = std::cin.rdbuf();
    // The end of input after the first byte just closes the word.
    for (int c = skip_blanks(); !traits::eq_int_type(c, traits::eof()) && !is_blank(c);
         c = in->snextc()) {
        if (size < held) {
            first[size++] = traits::to_char_type(c);
        }
    }
    const std::string_view text(first, size);
    if (size <= kept_length) {
        return {std::string(text), false};
    }
    // Keep whole characters only.
    std::size_t end = 0;
    while (end < kept_length && end + character_size(text.substr(end)) <= kept_length) {
        end += character_size(text.substr(end));
    }
    return {std::string(text.substr(0, end)), true};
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
        show(w.text);
    }
    return n;
}

// --------------------------------------------------------------- output --

void put_number(int n)
{
    char digits[12];  // a sign and ten digits at most
    char* const end = digits + sizeof digits;
    char* first = end;
    unsigned magnitude = n < 0 ? 0U - static_cast<unsigned>(n) : static_cast<unsigned>(n);
    do {
        *--first = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (n < 0) {
        *--first = '-';
    }
    put({first, static_cast<std::size_t>(end - first)});
}

void show(std::string_view text)
{
    // Runs of ordinary characters go out whole, each control character in
    // its notation: ^X for a C0 control, ^? for DEL, M-^X for a C1 control.
    std::size_t run = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t size = character_size(text.substr(at));
        if (is_control(text.substr(at), size)) {
            put(text.substr(run, at - run));
            const unsigned code = size == 1 ? byte(text, at) : byte(text, at + 1) - 0x80;
            put(size == 1 ? "^" : "M-^");
            const char shown = code == 0x7F ? '?' : static_cast<char>(code + 0x40);
            put({&shown, 1});
            run = at + size;
        }
        at += size;
    }
    put(text.substr(run));
}

// ------------------------------------------------------- stream buffers --

input_buffer::input_buffer(platform::handle h, std::ostream& shown) : handle_(h), shown_(shown)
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
        const std::ptrdiff_t got = shown_ ? platform::read(handle_, block_, sizeof block_) : -1;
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

output_buffer::output_buffer(platform::handle h) : handle_(h)
{
    setp(block_, block_ + sizeof block_);
}

std::streamsize output_buffer::xsputn(const char* s, std::streamsize n)
{
    // Nearly every piece fits in what is left of the block: copy it in one
    // step. A longer one is put byte by byte as the standard says, and each
    // time the block is full, overflow() writes it out.
    if (n <= epptr() - pptr()) {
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
        const auto size = static_cast<std::size_t>(pptr() - pbase());
        failed_ = !platform::write(handle_, pbase(), size);
        setp(block_, block_ + sizeof block_);
    }
    return failed_ ? -1 : 0;
}

standard_streams::standard_streams()
    : out_(platform::standard_output()),
      in_(platform::standard_input(), std::cout),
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
