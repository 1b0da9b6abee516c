// The two standard streams on POSIX: read(2), write(2) and poll(2) on
// descriptors 0 and 1, bytes as they are.

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "platform.h"

namespace platform {

namespace {

int descriptor(handle h)
{
    return static_cast<int>(h);
}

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

handle standard_input()
{
    return STDIN_FILENO;
}

handle standard_output()
{
    return STDOUT_FILENO;
}

std::ptrdiff_t read(handle h, char* data, std::size_t size)
{
    for (;;) {
        const ssize_t got = ::read(descriptor(h), data, size);
        if (got >= 0 || !try_again(descriptor(h), POLLIN)) {
            return got;
        }
    }
}

bool write(handle h, const char* data, std::size_t size)
{
    for (std::size_t done = 0; done < size;) {
        const ssize_t put = ::write(descriptor(h), data + done, size - done);
        if (put > 0) {
            done += static_cast<std::size_t>(put);
        } else if (put == 0 || !try_again(descriptor(h), POLLOUT)) {
            return false;
        }
    }
    return true;
}

}  // namespace platform
