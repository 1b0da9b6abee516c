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
// line end and the tab (C0 bytes, DEL, and the C1 controls in UTF-8, C2 80
// to C2 9F), and how it ends (its last `tail.size()` bytes).
bool printed_safely(int fd, std::string& tail)
{
    constexpr std::size_t kept = 64;
    char block[1 << 16];
    off_t at = 0;
    unsigned char before = 0;  // the byte printed before this one
    for (;;) {
        const ssize_t got = pread(fd, block, sizeof block, at);
        must(got >= 0);
        if (got == 0) {
            return true;
        }
        const std::string_view piece(block, static_cast<std::size_t>(got));
        for (const char c : piece) {
            const auto b = static_cast<unsigned char>(c);
            if ((b < 0x20 && c != '\n' && c != '\t') || b == 0x7F ||
                (before == 0xC2 && b >= 0x80 && b < 0xA0)) {
                return false;
            }
            before = b;
        }
        tail.append(piece.substr(piece.size() > kept ? piece.size() - kept : 0));
        tail.erase(0, tail.size() > kept ? tail.size() - kept : 0);
        at += got;
    }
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
    std::string tail;
    if (status != 0 || !printed_safely(output_file, tail) ||
        !(ends_with(tail, "\nDo you want to continue(Y / N) ") || ends_with(tail, "\n"))) {
        std::abort();
    }
    return 0;
}
