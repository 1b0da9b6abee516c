// The system calls behind the program's two standard streams, and nothing
// else of the system. platform_posix.cpp and platform_win32.cpp each
// implement them; the build picks the file, and no code above this one asks
// which it got.
#pragma once

#include <cstddef>

namespace platform {

// One read of at most `size` bytes (at least 8) of standard input into
// `data`: how many bytes came, 0 at the end of the input, -1 when the read
// failed. A stream that is not ready yet is waited for, and an interrupted
// read is tried again.
std::ptrdiff_t read(char* data, std::size_t size);

// Writes all `size` bytes at `data` to standard output, on past short
// writes: true when every byte is out, false when a write failed.
bool write(const char* data, std::size_t size);

}  // namespace platform
