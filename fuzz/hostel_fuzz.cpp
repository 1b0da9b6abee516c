// libFuzzer target: arbitrary bytes as the standard input of a whole run of
// the program.
//
// Every byte goes through the desk's own loop, the register, the console and
// the platform layer over descriptors 0 and 1, as in the program. For each run,
// descriptor 0 is a memory file holding the input and descriptor 1 an empty
// one; both are put back afterwards, and nothing is kept from run to run.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "hostel.h"
#include "reference_conversions.h"

namespace {

// A memory file, made once and emptied for each run.
int memory_file(const char* name)
{
    const int fd = memfd_create(name, 0);
    if (fd < 0) {
        std::abort();
    }
    return fd;
}

void must(bool ok)
{
    if (!ok) {
        std::abort();
    }
}

// Points descriptor `fd` at `file` for the life of the object.
class redirect {
public:
    redirect(int fd, int file) : fd_(fd), saved_(dup(fd))
    {
        must(dup2(file, fd) == fd);
    }
    ~redirect()
    {
        must(saved_ < 0 ? close(fd_) == 0 : dup2(saved_, fd_) == fd_);
        if (saved_ >= 0) {
            close(saved_);
        }
    }
    redirect(const redirect&) = delete;
    redirect& operator=(const redirect&) = delete;
    redirect(redirect&&) = delete;
    redirect& operator=(redirect&&) = delete;

private:
    int fd_;
    int saved_;
};

// Whether everything printed is free of control characters other than the
// line end and the tab: C0 bytes, DEL, the C1 controls in UTF-8 (C2 80 to
// C2 9F), and a byte 0x80 to 0x9F that is no part of a character, a C1
// control to a terminal in an 8-bit code. `printed` gets what was printed.
bool printed_safely(int fd, std::string& printed)
{
    char block[1 << 16];
    for (off_t at = 0;;) {
        const ssize_t got = pread(fd, block, sizeof block, at);
        must(got >= 0);
        if (got == 0) {
            break;
        }
        printed.append(block, static_cast<std::size_t>(got));
        at += got;
    }
    // Each character by the tests' plain decoder, apart from the program's;
    // a byte that is none counts as its own code.
    const std::string_view text = printed;
    for (std::size_t i = 0; i < text.size();) {
        const reference::character c = reference::first(text.substr(i));
        const auto b = static_cast<unsigned char>(text[i]);
        const char32_t code = c.size == 1 ? b : c.code;
        if ((code < 0x20 && code != '\n' && code != '\t') || (code >= 0x7F && code < 0xA0)) {
            return false;
        }
        i += c.size;
    }
    return true;
}

bool ends_with(std::string_view text, std::string_view end)
{
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

int input_file = -1;
int output_file = -1;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    input_file = memory_file("hostel-input");
    output_file = memory_file("hostel-output");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    must(ftruncate(input_file, 0) == 0 && ftruncate(output_file, 0) == 0);
    must(pwrite(input_file, data, size, 0) == static_cast<ssize_t>(size));
    must(lseek(input_file, 0, SEEK_SET) == 0 && lseek(output_file, 0, SEEK_SET) == 0);
    int status = 0;
    {
        const redirect in(STDIN_FILENO, input_file);
        const redirect out(STDOUT_FILENO, output_file);
        status = run_desk();
    }

    // No input may put a control byte on the screen. A run ends in one of
    // two ways only: the continue answer was not Y or y, right after the
    // question, or the input ran out, and one line end was printed. Either
    // way with status 0.
    std::string printed;
    if (status != 0 || !printed_safely(output_file, printed) ||
        !(ends_with(printed, "\nDo you want to continue(Y / N) ") || ends_with(printed, "\n"))) {
        std::abort();
    }
    return 0;
}
