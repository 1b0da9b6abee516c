// libFuzzer target: the Windows layer's conversions between UTF-8 and
// UTF-16, built on Linux over the tests' stand-in <windows.h>.
//
// The input's first byte says how many bytes after it (up to seven) give
// the sizes of the pieces, in turn and again; the rest is the text, taken
// both ways. As UTF-16LE bytes, which the reader turns into units and the
// units into UTF-8, in pieces of those sizes (0: an empty piece). As UTF-8,
// which the console writer turns into UTF-16, split where those sizes say,
// each piece in rooms of at least four units. Each conversion writes into a
// heap buffer of exactly the most it may write, which AddressSanitizer
// guards, and the pieces together must give what the plain conversions of
// tests/windows/reference_conversions.h give for the whole text.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform_win32.h"
#include "reference_conversions.h"

namespace {

namespace win32 = platform::win32;

void must(bool ok)
{
    if (!ok) {
        std::abort();
    }
}

// The sizes that the input's first bytes give, in turn and again.
class sizes {
public:
    // Sizes that are all 0 would never end: the whole text is one piece.
    explicit sizes(std::string_view given)
        : given_(given.find_first_not_of('\0') == std::string_view::npos ? "" : given)
    {
    }

    std::size_t next()
    {
        return given_.empty() ? SIZE_MAX
                              : static_cast<unsigned char>(given_[at_++ % given_.size()]);
    }

private:
    std::string_view given_;
    std::size_t at_ = 0;
};

std::size_t held_units(const win32::utf16_held& held)
{
    return (held.high_surrogate != 0 ? 1U : 0U) + (held.odd_byte >= 0 ? 1U : 0U);
}

// The text as UTF-16LE bytes, a piece at a time, to UTF-8.
void from_utf16le(std::string_view text, sizes pieces)
{
    const std::string whole = reference::utf8_of_utf16le(text);
    win32::utf16_held held;
    std::string got;
    while (!text.empty()) {
        const std::string_view piece = text.substr(0, pieces.next());
        text.remove_prefix(piece.size());
        std::vector<wchar_t> units((piece.size() + (held.odd_byte >= 0 ? 1 : 0)) / 2);
        const std::size_t count =
            win32::utf16le_units(held, piece.data(), piece.size(), units.data());
        must(count == units.size());
        std::vector<char> out(3 * (count + (held.high_surrogate != 0 ? 1 : 0)));
        got.append(out.data(), win32::utf16_to_utf8(held, units.data(), count, out.data()));
    }
    std::vector<char> end(3 * held_units(held));
    got.append(end.data(), win32::utf16_to_utf8_end(held, end.data()));
    must(held_units(held) == 0);
    must(got == whole);
}

// The text as UTF-8, a piece at a time, to UTF-16 in rooms of the sizes
// given (four at least), each "\n" as CR LF.
void from_utf8(std::string_view text, sizes pieces)
{
    std::string cut;
    std::wstring whole;
    for (const wchar_t unit : reference::utf16(text, &cut)) {
        if (unit == L'\n') {
            whole += L'\r';
        }
        whole += unit;
    }
    win32::utf8_held held;
    std::wstring got;
    sizes rooms = pieces;
    while (!text.empty()) {
        std::string_view piece = text.substr(0, pieces.next());
        text.remove_prefix(piece.size());
        do {
            const std::size_t room =
                std::max<std::size_t>(4, std::min(rooms.next(), win32::most_units));
            std::vector<wchar_t> units(room);
            const std::size_t before = piece.size();
            const std::size_t count = win32::utf8_to_utf16(held, piece, units.data(), room);
            // Each takes something, or holds the rest.
            must(count <= room && (count != 0 || piece.size() < before || before == 0));
            got.append(units.data(), count);
        } while (!piece.empty());
    }
    // What the text ends inside stays held, and is dropped at exit.
    must(std::string_view(held.bytes, held.count) == cut);
    must(got == whole);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (input.empty()) {
        return 0;
    }
    const std::size_t given =
        std::min<std::size_t>(static_cast<unsigned char>(input[0]) & 7U, input.size() - 1);
    const std::string_view text = input.substr(1 + given);
    from_utf16le(text, sizes(input.substr(1, given)));
    from_utf8(text, sizes(input.substr(1, given)));
    return 0;
}
