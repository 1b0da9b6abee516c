// What the tests of both platform layers use: a pipe of the system's own,
// and a stream read to its end through a reader of the layer.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include "platform_win32.h"  // <windows.h>, as the layer includes it
#else
#include <unistd.h>
#endif

namespace platform_test {

// A pipe that holds 64 KiB before a write to it waits, as Linux's do; both
// ends are closed with it.
class Pipe {
public:
#ifdef _WIN32
    using end = HANDLE;
    static constexpr end none = nullptr;
#else
    using end = int;
    static constexpr end none = -1;
#endif

    Pipe()
    {
#ifdef _WIN32
        const bool made = CreatePipe(&read_end, &write_end, nullptr, 1 << 16) != 0;
#else
        int ends[2];
        const bool made = pipe(ends) == 0;
        read_end = made ? ends[0] : none;
        write_end = made ? ends[1] : none;
#endif
        if (!made) {
            throw std::runtime_error("no pipe");
        }
    }
    ~Pipe()
    {
        close_reading();
        close_writing();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    void write(std::string_view text) const
    {
#ifdef _WIN32
        DWORD put = 0;
        ASSERT_NE(WriteFile(write_end, text.data(), static_cast<DWORD>(text.size()), &put, nullptr),
                  0);
#else
        const ssize_t put = ::write(write_end, text.data(), text.size());
#endif
        ASSERT_EQ(static_cast<std::size_t>(put), text.size());
    }
    void close_reading()
    {
        close(read_end);
    }
    void close_writing()
    {
        close(write_end);
    }

    end read_end = none;
    end write_end = none;

private:
    static void close(end& e)
    {
        if (e != none) {
#ifdef _WIN32
            CloseHandle(e);
#else
            ::close(e);
#endif
            e = none;
        }
    }
};

// Everything `reader` (anything with read(data, size) as platform::read
// has it) gives, in reads of `size` bytes, to the end; "<failed>" after it
// when a read fails. Each read's bytes go into `pieces`, if given. No read
// may go past its size.
template <class Reader>
std::string read_to_end(Reader&& reader, std::size_t size,
                        std::vector<std::string>* pieces = nullptr)
{
    std::string text;
    std::string block(size + 16, '#');
    for (;;) {
        const std::ptrdiff_t got = reader.read(block.data(), size);
        EXPECT_EQ(block.substr(size), std::string(16, '#')) << "a read went past its size";
        if (got < 0) {
            return text + "<failed>";
        }
        if (got == 0) {
            return text;
        }
        text.append(block, 0, static_cast<std::size_t>(got));
        if (pieces != nullptr) {
            pieces->emplace_back(block, 0, static_cast<std::size_t>(got));
        }
    }
}

}  // namespace platform_test
