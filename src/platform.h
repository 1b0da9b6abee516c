// The system calls behind the program's two standard streams, and nothing
// else of the system. platform_posix.cpp and platform_win32.cpp each
// implement them; the build picks the file, and no code above this one asks
// which it got.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

// The most bytes that one write is asked to take, and the fewest that one
// read is given room for. The console keeps to both; a layer may size its
// buffers by them.
inline constexpr std::size_t most_written = std::size_t{32} * 1024;
inline constexpr std::size_t least_read = 8;

// One read of at most `size` bytes (at least least_read) of standard input
// into `data`: how many bytes came, 0 at the end of the input, -1 when the
// read failed. A stream that is not ready yet is waited for, and an
// interrupted read is tried again.
std::ptrdiff_t read(char* data, std::size_t size);

// Writes all `size` bytes (at most most_written) at `data` to standard
// output, on past short writes: true when every byte is out, false when a
// write failed.
bool write(const char* data, std::size_t size);

// The two streams, as a failure names them.
enum class stream : unsigned char { input, output };

// Writes to standard error, in one line, `what` and the system's words for
// why the last read (or write) of `failed` failed: "hostel: cannot read
// standard input: Is a directory". Called once, as the program ends.
void report_failure(std::string_view what, stream failed);

}  // namespace platform
