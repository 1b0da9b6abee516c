// The two standard streams on POSIX: read(2), write(2) and poll(2) on
// descriptors 0 and 1, bytes as they are.

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "platform.h"

namespace platform {

namespace {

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
        if (got >= 0 || !try_again(STDIN_FILENO, POLLIN)) {
            return got;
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
            return false;
        }
    }
    return true;
}

}  // namespace platform
