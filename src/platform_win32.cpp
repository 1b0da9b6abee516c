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

HANDLE native(handle h)
{
    return reinterpret_cast<HANDLE>(h);
}

}  // namespace

handle standard_input()
{
    return reinterpret_cast<handle>(GetStdHandle(STD_INPUT_HANDLE));
}

handle standard_output()
{
    return reinterpret_cast<handle>(GetStdHandle(STD_OUTPUT_HANDLE));
}

// The program reads one stream and writes one: the handle of the first
// call binds each for the run.
std::ptrdiff_t read(handle h, char* data, std::size_t size)
{
    static win32::reader<win32::windows> the_reader(native(h));
    return the_reader.read(data, size);
}

bool write(handle h, const char* data, std::size_t size)
{
    static win32::writer<win32::windows> the_writer(native(h));
    return the_writer.write(data, size);
}

}  // namespace platform
