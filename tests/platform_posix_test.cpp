// The platform layer on real descriptors: pipes, files, a directory, a
// closed descriptor and /dev/full.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "platform.h"
#include "platform_test.h"

namespace {

using platform_test::Pipe;

void make_non_blocking(int fd)
{
    ASSERT_EQ(fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK), 0);
}

// A descriptor, read through platform::read.
struct descriptor {
    int fd;
    std::ptrdiff_t read(char* data, std::size_t size) const
    {
        return platform::read(fd, data, size);
    }
};

// Everything platform::read gives from `fd`, in reads of `size` bytes.
std::string read_all(int fd, std::size_t size = 4096)
{
    return platform_test::read_to_end(descriptor{fd}, size);
}

// Whether the thread `tid` is asleep, as it is in poll().
bool asleep(pid_t tid)
{
    std::string field;
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    stat >> field >> field >> field;  // pid, name, state
    return field == "S";
}

TEST(PlatformRead, ReadsAPipeToItsEnd)
{
    Pipe p;
    p.write("Ann B");
    p.write("o");
    p.close_writing();
    EXPECT_EQ(read_all(p.read_end, 8), "Ann Bo");
}

TEST(PlatformRead, ReadThatFailsSaysSo)
{
    const int directory = open("/", O_RDONLY);  // reading it fails with EISDIR
    ASSERT_GE(directory, 0);
    const int closed = dup(directory);
    ASSERT_GE(closed, 0);
    close(closed);  // and now nothing is open there: EBADF
    EXPECT_EQ(read_all(directory), "<failed>");
    EXPECT_EQ(read_all(closed), "<failed>");
    close(directory);
}

TEST(PlatformRead, NonBlockingInputIsWaitedFor)
{
    Pipe p;
    make_non_blocking(p.read_end);
    // The answers come once this thread has had to wait for them, asleep in
    // poll(); or, should it never wait, once it has read.
    std::atomic<bool> done{false};
    const pid_t reader = gettid();
    std::thread writer([&] {
        while (!done && !asleep(reader)) {
            std::this_thread::yield();
        }
        p.write("Ann ");
        p.close_writing();
    });
    const std::string got = read_all(p.read_end);
    done = true;
    writer.join();
    EXPECT_EQ(got, "Ann ");
}

TEST(PlatformWrite, WritesEveryByteToAFile)
{
    std::FILE* file = std::tmpfile();
    if (file == nullptr) {
        FAIL() << "no temporary file";
    }
    const std::string text(100'003, 'x');
    EXPECT_TRUE(platform::write(fileno(file), text.data(), text.size()));
    EXPECT_TRUE(platform::write(fileno(file), "", 0));
    EXPECT_EQ(lseek(fileno(file), 0, SEEK_SET), 0);
    EXPECT_EQ(read_all(fileno(file)), text);
    std::fclose(file);
}

// A non-blocking pipe takes what it has room for; the rest is written
// once the reader has made room, in order.
TEST(PlatformWrite, NonBlockingPipeTakesEveryByteInOrder)
{
    Pipe p;
    make_non_blocking(p.write_end);
    std::string text;
    for (int n = 0; text.size() < 1'000'000; ++n) {
        text += std::to_string(n) + ' ';
    }
    std::string got;
    std::thread reader([&] { got = read_all(p.read_end); });
    EXPECT_TRUE(platform::write(p.write_end, text.data(), text.size()));
    p.close_writing();
    reader.join();
    EXPECT_EQ(got, text);
}

TEST(PlatformWrite, WriteThatFailsSaysSo)
{
    const int full = open("/dev/full", O_WRONLY);
    EXPECT_FALSE(platform::write(full, "Ann", 3));
    close(full);
    Pipe p;
    p.close_reading();
    // With no reader the write fails, with EPIPE once SIGPIPE is ignored.
    signal(SIGPIPE, SIG_IGN);
    EXPECT_FALSE(platform::write(p.write_end, "Ann", 3));
    signal(SIGPIPE, SIG_DFL);
}

}  // namespace
