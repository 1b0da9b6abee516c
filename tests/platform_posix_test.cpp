// The platform layer on real descriptors put on 0 and 1: pipes, files, a
// directory, a closed descriptor, /dev/full and a sealed file.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

#include "platform.h"
#include "platform_test.h"

namespace {

using platform_test::Pipe;

void make_non_blocking(int fd)
{
    ASSERT_EQ(fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK), 0);
}

// Points descriptor `fd` (0 or 1, which the layer reads and writes) at
// `file` for the life of the object. What the test itself has printed goes
// out first, so none of it lands in `file`.
class on_descriptor {
public:
    on_descriptor(int fd, int file) : fd_(fd), saved_(dup(fd))
    {
        std::fflush(stdout);
        EXPECT_GE(saved_, 0);
        EXPECT_EQ(dup2(file, fd), fd);
    }
    ~on_descriptor()
    {
        EXPECT_EQ(dup2(saved_, fd_), fd_);
        close(saved_);
    }
    on_descriptor(const on_descriptor&) = delete;
    on_descriptor& operator=(const on_descriptor&) = delete;
    on_descriptor(on_descriptor&&) = delete;
    on_descriptor& operator=(on_descriptor&&) = delete;

private:
    int fd_;
    int saved_;
};

// Standard input, read through platform::read.
struct standard_input {
    std::ptrdiff_t read(char* data, std::size_t size) const
    {
        return platform::read(data, size);
    }
};

// Everything platform::read gives with `fd` as standard input, in reads of
// `size` bytes.
std::string read_all(int fd, std::size_t size = 4096)
{
    const on_descriptor in(STDIN_FILENO, fd);
    return platform_test::read_to_end(standard_input{}, size);
}

// platform::write of `text` with `fd` as standard output.
bool write_to(int fd, std::string_view text)
{
    const on_descriptor out(STDOUT_FILENO, fd);
    return platform::write(text.data(), text.size());
}

// Everything in `fd`, read with read(2) itself.
std::string contents(int fd)
{
    std::string text;
    char block[4096];
    for (ssize_t got = 0; (got = ::read(fd, block, sizeof block)) > 0;) {
        text.append(block, static_cast<std::size_t>(got));
    }
    return text;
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
    EXPECT_EQ(read_all(directory), "<failed>");
    close(directory);
    // Nothing open at descriptor 0: EBADF.
    const int saved = dup(STDIN_FILENO);
    ASSERT_GE(saved, 0);
    close(STDIN_FILENO);
    EXPECT_EQ(platform_test::read_to_end(standard_input{}, 4096), "<failed>");
    EXPECT_EQ(dup2(saved, STDIN_FILENO), STDIN_FILENO);
    close(saved);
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
    EXPECT_TRUE(write_to(fileno(file), text));
    EXPECT_TRUE(write_to(fileno(file), ""));
    EXPECT_EQ(lseek(fileno(file), 0, SEEK_SET), 0);
    EXPECT_EQ(contents(fileno(file)), text);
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
    std::thread reader([&] { got = contents(p.read_end); });
    EXPECT_TRUE(write_to(p.write_end, text));
    p.close_writing();
    reader.join();
    EXPECT_EQ(got, text);
}

TEST(PlatformWrite, WriteThatFailsSaysSo)
{
    const int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    EXPECT_FALSE(write_to(full, "Ann"));
    close(full);
    Pipe p;
    p.close_reading();
    // With no reader the write fails, with EPIPE once SIGPIPE is ignored.
    signal(SIGPIPE, SIG_IGN);
    EXPECT_FALSE(write_to(p.write_end, "Ann"));
    signal(SIGPIPE, SIG_DFL);
}

// A file sealed against writing refuses with EPERM, whose number is below
// EINTR's: a failure like any other, not one to try again.
TEST(PlatformWrite, WriteRefusedWithEpermFails)
{
    const int sealed = memfd_create("sealed", MFD_ALLOW_SEALING);
    ASSERT_GE(sealed, 0);
    ASSERT_EQ(fcntl(sealed, F_ADD_SEALS, F_SEAL_WRITE), 0);
    EXPECT_FALSE(write_to(sealed, "Ann"));
    close(sealed);
}

}  // namespace
