#include "console.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>

#include "platform.h"
#include "utf8.h"

namespace console {

namespace {

// The console's whole state. All zero at start, so that it takes no room in
// the program's file.
struct {
    char output[output_block];  // what has been put since the last write
    std::size_t filled;         // how many bytes of `output` that is
    char input[input_block];    // what the last read brought in
    std::size_t next;           // the first byte of `input` not yet taken
    std::size_t end;            // the end of what the last read brought in
    bool started;               // something has been read
    bool ended;                 // the input has ended, and stays ended
    bool closed;                // a read has given the end
    bool failed;                // a read or a write failed
    bool output_lost;           // a write failed: nothing more goes out
    platform::stream failure;   // the stream that failed first
    bool reported;              // the failure has been told
} the;

constexpr std::string_view mark = "\xEF\xBB\xBF";  // the byte order mark

// A write is a whole block at most, and a read has the room of a block less
// what it holds of a mark that came in pieces.
static_assert(output_block <= platform::most_written);
static_assert(input_block - (mark.size() - 1) >= platform::least_read);

bool begins(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin());
}

// Marks the console failed, by its first failure.
void fail(platform::stream failed)
{
    if (!std::exchange(the.failed, true)) {
        the.failure = failed;
    }
}

// Reads once more into the input block, after what it holds; false at the
// end of the input, or when the read failed.
bool read_more()
{
    const std::ptrdiff_t got = platform::read(the.input + the.end, input_block - the.end);
    if (got < 0) {
        fail(platform::stream::input);
        return false;
    }
    the.end += static_cast<std::size_t>(got);
    the.ended = got == 0;
    return !the.ended;
}

// Refills the empty input block, once what was put is out. False when
// nothing more comes: the input has ended, or the console has failed.
bool refill()
{
    flush();
    the.next = the.end = 0;
    if (the.failed || the.ended || !read_more()) {
        return false;
    }
    if (!std::exchange(the.started, true)) {
        // A mark may come a byte at a time: while what came could begin
        // one, read on.
        const auto got = [] { return std::string_view(the.input, the.end); };
        while (the.end < mark.size() && begins(mark, got()) && read_more()) {
        }
        the.next = begins(got(), mark) ? mark.size() : 0;
        return !the.failed && (the.next < the.end || refill());
    }
    return true;
}

bool is_blank(unsigned char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The first byte after any white space, left in place; -1, and the console
// closed, when there is no word to read.
int skip_blanks()
{
    if (!the.failed) {
        do {
            const std::size_t end = the.end;
            while (the.next < end && is_blank(static_cast<unsigned char>(the.input[the.next]))) {
                ++the.next;
            }
            if (the.next < end) {
                return static_cast<unsigned char>(the.input[the.next]);
            }
        } while (refill());
    }
    the.closed = true;  // and stays so: nothing more comes
    return -1;
}

// The C0 controls, DEL and the C1 controls. A byte that is no part of a
// character decodes as U+FFFD, which is none.
bool is_control(const utf8::character& c)
{
    return c.code < 0x20 || (c.code >= 0x7F && c.code < 0xA0);
}

}  // namespace

void open()
{
    the.next = the.end = the.filled = 0;
    the.started = the.ended = the.closed = the.failed = the.output_lost = the.reported = false;
}

void flush()
{
    if (the.filled != 0 && !the.output_lost && !platform::write(the.output, the.filled)) {
        fail(platform::stream::output);
        the.output_lost = true;
    }
    the.filled = 0;
}

bool finish()
{
    flush();
    if (the.failed && !std::exchange(the.reported, true)) {
        const bool input = the.failure == platform::stream::input;
        platform::report_failure(input ? "hostel: cannot read standard input: "
                                       : "hostel: cannot write standard output: ",
                                 the.failure);
    }
    return !the.failed;
}

bool closed()
{
    return the.closed;
}

// ----------------------------------------------------------- characters --

std::size_t characters(std::string_view text)
{
    std::size_t count = 0;
    for (; !text.empty(); ++count) {
        text.remove_prefix(utf8::decode(text).size);
    }
    return count;
}

bool has_control(std::string_view text)
{
    while (!text.empty()) {
        const utf8::character c = utf8::decode(text);
        if (is_control(c)) {
            return true;
        }
        text.remove_prefix(c.size);
    }
    return false;
}

// ---------------------------------------------------------------- words --

answer<word> read_word()
{
    if (skip_blanks() < 0) {
        return {outcome::ended};
    }
    word w;
    std::size_t size = 0;
    // The end of input after the first byte just closes the word.
    do {
        const std::size_t end = the.end;
        std::size_t at = the.next;
        for (; at < end && !is_blank(static_cast<unsigned char>(the.input[at])); ++at) {
            if (size < sizeof w.bytes) {
                w.bytes[size++] = the.input[at];
            }
        }
        the.next = at;
    } while (the.next == the.end && refill());
    // A word that a failure cuts short is none.
    if (the.failed) {
        the.closed = true;
        return {outcome::ended};
    }
    w.size = size;
    if (size > kept_length) {
        // Keep whole characters only.
        w.cut = true;
        for (std::size_t next = 0; next <= kept_length;
             next += utf8::decode({w.bytes + next, size - next}).size) {
            w.size = next;
        }
    }
    return {outcome::read, w};
}

answer<char> read_answer()
{
    const int c = skip_blanks();
    if (c < 0) {
        return {outcome::ended};
    }
    ++the.next;
    return {outcome::read, static_cast<char>(c)};
}

std::optional<int> to_number(const word& w)
{
    std::string_view digits = w.text();
    const bool negative = !digits.empty() && digits[0] == '-';
    if (!digits.empty() && (negative || digits[0] == '+')) {
        digits.remove_prefix(1);
    }
    if (w.cut || digits.empty()) {
        return std::nullopt;
    }
    // The magnitude, which for the most negative int is one more than the
    // most positive.
    const unsigned most =
        static_cast<unsigned>(std::numeric_limits<int>::max()) + (negative ? 1 : 0);
    unsigned magnitude = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<unsigned>(c - '0');
        if (magnitude > (most - digit) / 10) {
            return std::nullopt;
        }
        magnitude = magnitude * 10 + digit;
    }
    const auto value = static_cast<long long>(magnitude);
    return static_cast<int>(negative ? -value : value);
}

answer<int> read_number()
{
    const answer<word> w = read_word();
    if (w.is != outcome::read) {
        return {w.is};
    }
    const std::optional<int> n = to_number(w.value);
    if (!n) {
        put("\ninvalid number : ");
        put_escaped(w.value.text());
        return {outcome::refused};
    }
    return {outcome::read, *n};
}

// --------------------------------------------------------------- output --

// What put leaves to a call of its own, so that put, some ten calls an
// operation, is a compare and a copy without a frame: text that the output
// block cannot take whole. It fills the block, and goes on in the next.
[[gnu::noinline]] void put_across(std::string_view text)
{
    while (text.size() > output_block - the.filled) {
        const std::size_t room = output_block - the.filled;
        std::copy_n(text.data(), room, the.output + the.filled);
        the.filled = output_block;
        text.remove_prefix(room);
        flush();
    }
    put(text);
}

void put(std::string_view text)
{
    const std::size_t filled = the.filled;
    if (text.size() > output_block - filled) {
        put_across(text);
        return;
    }
    std::copy(text.begin(), text.end(), the.output + filled);
    the.filled = filled + text.size();
}

void put_number(int n)
{
    // From the last digit; the magnitude as unsigned holds the most negative int's.
    char digits[11];  // room for a sign and ten digits, which any int takes
    char* first = std::end(digits);
    unsigned magnitude = n < 0 ? 0U - static_cast<unsigned>(n) : static_cast<unsigned>(n);
    do {
        *--first = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (n < 0) {
        *--first = '-';
    }
    put({first, static_cast<std::size_t>(std::end(digits) - first)});
}

void put_escaped(std::string_view text)
{
    std::size_t run = 0;  // where the run of ordinary characters began
    for (std::size_t at = 0; at < text.size();) {
        const utf8::character c = utf8::decode({text.data() + at, text.size() - at});
        const auto first = static_cast<unsigned char>(text[at]);
        // A byte 0x80 to 0x9F that is no part of a character is a C1
        // control to a terminal in an 8-bit code.
        const bool lone_c1 = c.is != utf8::character::whole && first >= 0x80 && first < 0xA0;
        if (lone_c1 || is_control(c)) {
            const char32_t code = lone_c1 ? first : c.code;
            put({text.data() + run, at - run});
            put(code < 0x80 ? "^" : "M-^");
            const char shown = code == 0x7F ? '?' : static_cast<char>((code & 0x1FU) + 0x40);
            put({&shown, 1});
            run = at + c.size;
        }
        at += c.size;
    }
    put({text.data() + run, text.size() - run});
}

}  // namespace console
