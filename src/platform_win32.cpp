// The two standard streams on Windows, each handed to a reader or a writer
// of platform_win32.h over Windows' own calls.

#include "platform_win32.h"

#include <cstddef>

#include "platform.h"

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

}  // namespace platform
