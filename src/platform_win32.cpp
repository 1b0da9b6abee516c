// The two standard streams on Windows, each handed to a reader or a writer
// of platform_win32.h over Windows' own calls, and a failure told on the third.

#include "platform_win32.h"

#include <algorithm>
#include <charconv>

namespace platform {

namespace {

// Each bound to its stream at start, before main.
win32::reader<win32::calls> input(GetStdHandle(STD_INPUT_HANDLE));
win32::writer<win32::calls> output(GetStdHandle(STD_OUTPUT_HANDLE));

}  // namespace

std::ptrdiff_t read(char* data, std::size_t size)
{
    return input.read(data, size);
}

bool write(const char* data, std::size_t size)
{
    return output.write(data, size);
}

// The system's words for the error, on one line, without their closing
// period. A console gets them in UTF-16.
void report_failure(std::string_view what, stream failed)
{
    const DWORD error = failed == stream::input ? input.error : output.error;
    constexpr DWORD how = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                          FORMAT_MESSAGE_MAX_WIDTH_MASK;  // regular line breaks as blanks
    wchar_t reason[512];
    std::size_t count = FormatMessageW(how, nullptr, error, 0, reason, 512, nullptr);
    std::replace(reason, reason + count, L'\r', L' ');  // and the hard ones too
    std::replace(reason, reason + count, L'\n', L' ');
    while (count != 0 && (reason[count - 1] <= L' ' || reason[count - 1] == L'.')) {
        --count;
    }
    char line[64 + 3 * sizeof reason / sizeof *reason];
    char* end = line + what.copy(line, std::min(what.size(), std::size_t{64}));
    win32::utf16_held held;
    end += win32::utf16_to_utf8(held, reason, count, end);
    if (count == 0) {  // no words for it: its number
        end = std::to_chars(end, line + sizeof line, error).ptr;
    }
    *end++ = '\n';
    win32::writer<win32::calls> to(GetStdHandle(STD_ERROR_HANDLE));
    to.write(line, static_cast<std::size_t>(end - line));
}

}  // namespace platform
