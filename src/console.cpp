#include "console.h"

#include <algorithm>
#include <charconv>
#include <system_error>
#include <utility>

#include "platform.h"
#include "utf8.h"

namespace console {

detail::output detail::out;

namespace {

// All zero at start, so that it takes no room in the program's file.
struct {
    platform::handle in = 0;
    platform::handle out = 0;
    char input[input_block];   // what the last read brought in
    std::size_t next = 0;      // the first byte of `input` not yet taken
    std::size_t end = 0;       // the end of what the last read brought in
    bool ended = false;        // the input has ended, and stays ended
    bool started = false;      // something has been read
    bool failed = false;       // a read or a write failed
    bool output_lost = false;  // a write failed: nothing more goes out
} the;

constexpr std::string_view mark = "\xEF\xBB\xBF";  // the byte order mark

// Reads once more into the input block, after what it holds; false at the end.
bool read_more()
{
    const std::ptrdiff_t got = platform::read(the.in, the.input + the.end, input_block - the.end);
    if (got < 0) {
        the.failed = true;
        throw closed{};
    }
    the.end += static_cast<std::size_t>(got);
    the.ended = got == 0;
    return !the.ended;
}

// Refills the empty input block, once what was put is out. False at the
// end of the input. Out of line, so that peek() stays small in the loops
// that read a byte at a time: clang 14 inlines it otherwise, and an
// operation then takes some 18% more instructions (bench/run.py).
[[gnu::noinline]] bool refill()
{
    flush();
    if (the.failed) {
        throw closed{};
    }
    the.next = the.end = 0;
    if (the.ended || !read_more()) {
        return false;
    }
    if (!std::exchange(the.started, true)) {
        // A mark may come a byte at a time: while what came could begin
        // one, read on.
        const auto got = [] { return std::string_view(the.input, the.end); };
        while (the.end < mark.size() && mark.substr(0, the.end) == got() && read_more()) {
        }
        the.next = got().substr(0, mark.size()) == mark ? mark.size() : 0;
        return the.next < the.end || refill();
    }
    return true;
}

// The next byte of input, left in place; -1 at the end of the input.
inline int peek()
{
    if (the.next == the.end && !refill()) {
        return -1;
    }
    return static_cast<unsigned char>(the.input[the.next]);
}

bool is_blank(int c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The first byte after any white space, left in place. Throws at the end of
// the input: there is no word to read.
int skip_blanks()
{
    if (the.failed) {
        throw closed{};
    }
    int c = peek();
    while (c >= 0 && is_blank(c)) {
        ++the.next;
        c = peek();
    }
    if (c < 0) {
        throw closed{};
    }
    return c;
}

// The C0 controls, DEL and the C1 controls. A byte that is no part of a
// character decodes as U+FFFD, which is none.
bool is_control(const utf8::character& c)
{
    return c.code < 0x20 || (c.code >= 0x7F && c.code < 0xA0);
}

}  // namespace

void open(platform::handle in, platform::handle out)
{
    the.in = in;
    the.out = out;
    the.next = the.end = detail::out.filled = 0;
    the.ended = the.failed = the.output_lost = false;
    the.started = false;
}

void flush()
{
    if (detail::out.filled != 0 && !the.output_lost &&
        !platform::write(the.out, detail::out.bytes, detail::out.filled)) {
        the.failed = the.output_lost = true;
    }
    detail::out.filled = 0;
}

bool failed()
{
    return the.failed;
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

word read_word()
{
    word w;
    // The end of input after the first byte just closes the word.
    std::size_t size = 0;
    for (int c = skip_blanks(); c >= 0 && !is_blank(c); ++the.next, c = peek()) {
        if (size < sizeof w.bytes) {
            w.bytes[size++] = static_cast<char>(c);
        }
    }
    w.size = size;
    if (size > kept_length) {
        // Keep whole characters only.
        w.cut = true;
        const std::string_view held(w.bytes, size);
        for (std::size_t next = 0; next <= kept_length;
             next += utf8::decode(held.substr(next)).size) {
            w.size = next;
        }
    }
    return w;
}

char read_answer()
{
    const int c = skip_blanks();
    ++the.next;
    return static_cast<char>(c);
}

std::optional<int> to_number(const word& w)
{
    std::string_view digits = w.text();
    // from_chars takes a minus sign but no plus.
    if (digits.size() > 1 && digits[0] == '+' && digits[1] >= '0' && digits[1] <= '9') {
        digits.remove_prefix(1);
    }
    int value = 0;
    const char* const end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, value);
    if (w.cut || error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

std::optional<int> read_number()
{
    const word w = read_word();
    const std::optional<int> n = to_number(w);
    if (!n) {
        put("\ninvalid number : ");
        put_escaped(w.text());
    }
    return n;
}

// --------------------------------------------------------------- output --

void detail::put_across(std::string_view text)
{
    while (text.size() > output_block - out.filled) {
        const std::size_t room = output_block - out.filled;
        std::copy_n(text.data(), room, out.bytes + out.filled);
        out.filled = output_block;
        text.remove_prefix(room);
        flush();
    }
    put(text);
}

void detail::put_digits(int n)
{
    char digits[12];  // room for a sign and ten digits, which any int takes
    const char* const end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    put({digits, static_cast<std::size_t>(end - digits)});
}

void put_escaped(std::string_view text)
{
    std::size_t run = 0;  // where the run of ordinary characters began
    for (std::size_t at = 0; at < text.size();) {
        const utf8::character c = utf8::decode(text.substr(at));
        if (is_control(c)) {
            put(text.substr(run, at - run));
            put(c.code < 0x80 ? "^" : "M-^");
            const char shown = c.code == 0x7F ? '?' : static_cast<char>((c.code & 0x1FU) + 0x40);
            put({&shown, 1});
            run = at + c.size;
        }
        at += c.size;
    }
    put(text.substr(run));
}

}  // namespace console
