// The Windows console's text, apart from the console itself: how the UTF-16
// that ReadConsoleW gives becomes the UTF-8 bytes that the program reads,
// and how the bytes it writes become the UTF-16 for WriteConsoleW.
// platform_win32.cpp hands these functions the console; its tests hand them
// consoles of their own. Nothing else includes this header.
#pragma once

#include <cstddef>
#include <functional>

namespace platform::console_text {

// The most UTF-16 units that one console read or write takes: 8 KiB.
inline constexpr std::size_t most_units = 4096;

// One read of at most `size` units from the console (ReadConsoleW): how
// many came, 0 when none will come, -1 when the read failed.
using unit_reader = std::function<std::ptrdiff_t(wchar_t* units, std::size_t size)>;

// One write of the `size` units at `units` to the console (WriteConsoleW):
// how many of them it took, -1 when the write failed.
using unit_writer = std::function<std::ptrdiff_t(const wchar_t* units, std::size_t size)>;

// platform::read at a console: at most `size` bytes (at least 8) of UTF-8
// for what one console read gives. A surrogate pair that the read cuts in
// two is completed by reading on; a surrogate without its other half is
// U+FFFD. A read that begins with Ctrl-Z (U+001A), the line Ctrl-Z, Enter,
// is the end of input: 0.
std::ptrdiff_t read(const unit_reader& console, char* data, std::size_t size);

// platform::write at a console: the UTF-8 at `data` as UTF-16, each line
// end as CR LF, a byte that is no part of a UTF-8 character as U+FFFD.
// The first bytes of a character that the end of `data` cuts are not
// taken; the result says how many bytes were, or -1 when a write failed.
std::ptrdiff_t write(const unit_writer& console, const char* data, std::size_t size);

}  // namespace platform::console_text
