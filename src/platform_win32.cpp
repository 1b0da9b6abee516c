// The two standard streams on Windows. Pipes and files carry their bytes as
// they are, through ReadFile and WriteFile, but for each line end, which
// goes out as CR LF, and for input that starts with FF FE, which is UTF-16LE
// and is handed on as UTF-8. A console is read with ReadConsoleW and written
// with WriteConsoleW, and its UTF-16 is the program's UTF-8, whatever code
// page the console has: a name typed in any alphabet reaches the register as
// it does on POSIX.

#include "platform_win32.h"

#include <cstddef>

#include "platform.h"

namespace platform {

namespace {

// Each bound to its stream at start, before main.
win32::reader<win32::windows> input(GetStdHandle(STD_INPUT_HANDLE));
win32::writer<win32::windows> output(GetStdHandle(STD_OUTPUT_HANDLE));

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
