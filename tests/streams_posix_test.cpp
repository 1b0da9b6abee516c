// In-process tests of the stream buffers on real descriptors: pipes, files,
// a directory, a closed descriptor and /dev/full.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "console.h"
#include "console_fixture.h"

namespace {

// ---------------------------------------------- the standard streams --

// A pipe; both ends are closed with it.
class Pipe {
public:
    Pipe()
    {
        int ends[2];
        if (pipe(ends) != 0) {
            throw std::runtime_error("pipe");
        }
        read_end = ends[0];
        write_end = ends[1];
    }
    ~Pipe()
    {
        close(read_end);
        close_writing();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    void write(std::string_view text) const
    {
        ASSERT_EQ(::write(write_end, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    void close_writing()
    {
        if (write_end >= 0) {
            close(write_end);
            write_end = -1;
        }
    }
    // What is left in the pipe, once it has no writer.
    [[nodiscard]] std::string left() const
    {
        std::string text;
        char block[4096];
        for (ssize_t got; (got = read(read_end, block, sizeof block)) > 0;) {
            text.append(block, static_cast<std::size_t>(got));
        }
        return text;
    }

    int read_end;
    int write_end;
};

// Records what std::cout holds each time it is flushed.
class Flushes : public std::stringbuf {
public:
    std::vector<std::string> seen;

protected:
    int sync() override
    {
        seen.push_back(str());
        return 0;
    }
};

// A file that vanishes with the object; what has been written to it.
class TempFile {
public:
    TempFile() : file_(std::tmpfile()) {}
    ~TempFile()
    {
        std::fclose(file_);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    [[nodiscard]] int fd() const
    {
        return fileno(file_);
    }
    [[nodiscard]] std::string written() const
    {
        std::string text;
        char block[4096];
        off_t at = 0;
        for (ssize_t got; (got = pread(fd(), block, sizeof block, at)) > 0; at += got) {
            text.append(block, static_cast<std::size_t>(got));
        }
        return text;
    }

private:
    std::FILE* file_;
};

TEST(InputBuffer, ReadsAPipeToItsEnd)
{
    Pipe p;
    p.write("Ann B");
    p.write("o");
    p.close_writing();
    std::stringbuf out;
    FromHandle from(p.read_end, &out);
    EXPECT_EQ(console::read_word().text, "Ann");
    EXPECT_EQ(console::read_word().text, "Bo");
    EXPECT_EQ(how_it_ends(console::read_answer), "ended");
}

// A terminal reports the end of input (Ctrl-D) once, and then reads on; a
// file that grows does too.
TEST(InputBuffer, TheEndOfInputStaysMetThoughMoreComes)
{
    TempFile file;
    ASSERT_EQ(write(file.fd(), "Ann", 3), 3);
    ASSERT_EQ(lseek(file.fd(), 0, SEEK_SET), 0);
    std::stringbuf out;
    FromHandle from(file.fd(), &out);
    EXPECT_EQ(console::read_word().text, "Ann");
    ASSERT_EQ(pwrite(file.fd(), " Bob y", 6, 3), 6);
    EXPECT_EQ(how_it_ends(console::read_word), "ended");
    EXPECT_EQ(how_it_ends(console::read_answer), "ended");
}

TEST(InputBuffer, FlushesTheOutputJustBeforeEachReadAndOnlyThen)
{
    Pipe p;
    p.write("Ann Bob ");
    p.close_writing();
    Flushes out;
    FromHandle from(p.read_end, &out);
    console::put("1");
    EXPECT_EQ(console::read_word().text, "Ann");  // a read: the pipe was not read yet
    console::put("2");
    EXPECT_EQ(console::read_word().text, "Bob");  // read with Ann, and the blank after
    console::put("3");
    EXPECT_EQ(how_it_ends(console::read_word), "ended");  // a read, which meets the end
    EXPECT_EQ(out.seen, (std::vector<std::string>{"1", "123"}));
}

TEST(InputBuffer, ReadThatFailsEndsTheInputAsFailedEveryTime)
{
    struct FailCase {
        const char* what;
        int fd;
    };
    const int directory = open("/", O_RDONLY);  // reading it fails with EISDIR
    const int closed = dup(directory);
    close(closed);  // and now nothing is open there: EBADF
    for (const FailCase& c : {FailCase{"a directory", directory}, FailCase{"closed", closed}}) {
        SCOPED_TRACE(c.what);
        std::stringbuf out;
        FromHandle from(c.fd, &out);
        EXPECT_EQ(how_it_ends(console::read_word), "failed");
        EXPECT_EQ(how_it_ends(console::read_answer), "failed");
    }
    close(directory);
}

TEST(InputBuffer, NonBlockingInputIsWaitedFor)
{
    Pipe p;
    ASSERT_EQ(fcntl(p.read_end, F_SETFL, fcntl(p.read_end, F_GETFL) | O_NONBLOCK), 0);
    // The answers come once this thread has had to wait for them, asleep in
    // poll(); or, should it never wait, once it has read.
    std::atomic<bool> done{false};
    const std::string stat = "/proc/self/task/" + std::to_string(gettid()) + "/stat";
    std::thread writer([&] {
        for (std::string line; !done;) {
            std::ifstream(stat) >> line >> line >> line;  // pid, name, state
            if (line == "S") {
                break;
            }
            std::this_thread::yield();
        }
        p.write("Ann ");
        p.close_writing();
    });
    std::stringbuf out;
    {
        FromHandle from(p.read_end, &out);
        const std::string how = how_it_ends([] { EXPECT_EQ(console::read_word().text, "Ann"); });
        done = true;
        writer.join();
        EXPECT_EQ(how, "read on");
        EXPECT_EQ(how_it_ends(console::read_word), "ended");
    }
}

TEST(InputBuffer, FailedOutputEndsTheNextReadAndNothingMoreIsRead)
{
    // Output that has failed by the time a word is asked for, though the
    // word has been read already; and output that fails at the flush just
    // before a read.
    for (const bool words_buffered : {true, false}) {
        SCOPED_TRACE(words_buffered ? "failed before the read" : "fails at the flush");
        Pipe p;
        p.write("Ann Bob ");
        const int full = open("/dev/full", O_WRONLY);
        console::output_buffer out(full);
        FromHandle from(p.read_end, &out);
        if (words_buffered) {
            std::stringbuf shown;
            std::cout.rdbuf(&shown);
            EXPECT_EQ(console::read_word().text, "Ann");  // reads Bob too
            std::cout.rdbuf(&out);
            std::cout.setstate(std::ios_base::badbit);
        }
        p.write("Cy");
        p.close_writing();
        console::put("\nEnter name 1 : ");
        EXPECT_EQ(how_it_ends(console::read_word), "failed");
        EXPECT_FALSE(std::cout.good());
        EXPECT_EQ(p.left(), words_buffered ? "Cy" : "Ann Bob Cy");
        close(full);
    }
}

TEST(OutputBuffer, WritesEveryPieceInOrderInWholeBlocks)
{
    TempFile file;
    ToHandle to(file.fd());
    std::string expected;
    // Pieces of every length up to three blocks, and numbers in between,
    // so that pieces end, start and straddle blocks at every offset.
    for (std::size_t n = 1; expected.size() < 5 * console::output_block; n = n * 7 % 100'003) {
        const std::string piece(n, static_cast<char>('a' + n % 26));
        console::put(piece);
        std::cout << n;
        expected += piece + std::to_string(n);
        // Only whole blocks are written until the stream is flushed.
        ASSERT_EQ(file.written().size() % console::output_block, 0U);
        ASSERT_LE(expected.size() - file.written().size(), console::output_block);
    }
    EXPECT_TRUE(std::cout.flush());
    EXPECT_EQ(file.written(), expected);
}

// A piece longer than the block is written out as it goes in: when that
// fails, the piece was not taken, and the stream says so at once.
TEST(OutputBuffer, PieceLongerThanTheBlockThatFailsMarksTheStreamBad)
{
    const int fd = open("/dev/full", O_WRONLY);
    {
        ToHandle to(fd);
        console::put(std::string(console::output_block + 1, 'x'));
        EXPECT_FALSE(std::cout.good());
    }
    std::cout.clear();
    close(fd);
}

TEST(OutputBuffer, FailedWriteMarksTheStreamBadAndNothingIsWrittenAfterIt)
{
    TempFile file;
    const int fd = open("/dev/full", O_WRONLY);
    {
        ToHandle to(fd);
        console::put("\nEnter the floor number : ");
        EXPECT_FALSE(std::cout.flush());
        // The descriptor now leads to a file that takes everything; but what
        // came before was lost, so nothing may come after it.
        ASSERT_EQ(dup2(file.fd(), fd), fd);
        std::cout.clear();
        console::put("\nEnter the room number : ");
        std::cout << 7;
        EXPECT_FALSE(std::cout.flush());
    }
    std::cout.clear();
    EXPECT_EQ(file.written(), "");
    close(fd);
}

}  // namespace
