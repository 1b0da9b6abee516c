// The two standard streams on POSIX: read(2), write(2) and poll(2) on
// descriptors 0 and 1, bytes as they are; and the line on descriptor 2
// that says why one failed.

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "platform.h"

namespace platform {

namespace {

// The errno of the last failed read, and of the last failed write.
int read_error = 0;
int write_error = 0;

// Whether a failed call is worth another try: it was interrupted, or `fd`
// is non-blocking and not ready yet, and poll(2) has waited until it is
// ready for `events` or was interrupted itself.
bool try_again(int fd, short events)
{
    if (errno == EINTR) {
        return true;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
        return false;
    }
    pollfd ready{fd, events, 0};
    return ::poll(&ready, 1, -1) >= 0 || errno == EINTR;
}

}  // namespace

std::ptrdiff_t read(char* data, std::size_t size)
{
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, data, size);
        if (got >= 0) {
            return got;
        }
        if (!try_again(STDIN_FILENO, POLLIN)) {
            read_error = errno;
            return -1;
        }
    }
}

bool write(const char* data, std::size_t size)
{
    for (std::size_t done = 0; done < size;) {
        const ssize_t put = ::write(STDOUT_FILENO, data + done, size - done);
        if (put > 0) {
            done += static_cast<std::size_t>(put);
        } else if (put == 0 || !try_again(STDOUT_FILENO, POLLOUT)) {
            // A write that takes nothing, and says no more, failed too.
            write_error = put == 0 ? EIO : errno;
            return false;
        }
    }
    return true;
}

void report_failure(std::string_view what, stream failed)
{
    const std::string_view parts[] = {
        what, std::strerror(failed == stream::input ? read_error : write_error)};
    // The line in one write; a very long reason is cut, before its line end.
    char line[256];
    std::size_t size = 0;
    for (const std::string_view part : parts) {
        const std::size_t taken = std::min(part.size(), sizeof line - 1 - size);
        std::memcpy(line + size, part.data(), taken);
        size += taken;
    }
    line[size++] = '\n';
    // Nothing is left to tell a failure of this write to.
    [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, line, size);
}

}  // namespace platform
