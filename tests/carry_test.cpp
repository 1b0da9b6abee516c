// The output buffer over a platform that, as a Windows console does, takes
// a block only up to the last whole character and leaves the first bytes of
// a character that the block's end cuts: the buffer must hand them in again
// with what follows, and lose nothing.

#include <gtest/gtest.h>

#include <cstddef>
#include <iostream>
#include <string>
#include <vector>

#include "console.h"
#include "platform.h"

namespace {

std::string written;              // everything the platform took
std::vector<std::string> handed;  // what each write was handed

// The bytes a UTF-8 character whose first byte is `lead` takes.
std::size_t announced(unsigned char lead)
{
    return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

}  // namespace

namespace platform {

handle standard_input()
{
    return 0;
}

handle standard_output()
{
    return 1;
}

std::ptrdiff_t read(handle /*h*/, char* /*data*/, std::size_t /*size*/)
{
    return 0;
}

std::ptrdiff_t write(handle /*h*/, const char* data, std::size_t size)
{
    handed.emplace_back(data, size);
    // The last character's first byte, and whether all of it is here.
    std::size_t first = size;
    while (first > 0 && size - first < 4 &&
           (static_cast<unsigned char>(data[first - 1]) & 0xC0U) == 0x80U) {
        --first;
    }
    std::size_t taken = size;
    if (first > 0 && first - 1 + announced(static_cast<unsigned char>(data[first - 1])) > size) {
        taken = first - 1;
    }
    written.append(data, taken);
    return static_cast<std::ptrdiff_t>(taken);
}

}  // namespace platform

TEST(OutputBuffer, CharacterCutByABlocksEndGoesOutWhole)
{
    std::string expected;
    {
        console::output_buffer out(platform::standard_output());
        std::streambuf* const old = std::cout.rdbuf(&out);
        // Pieces of one to four bytes a character, so that blocks end inside
        // characters of every length.
        const std::string pieces[] = {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
        for (std::size_t n = 0; expected.size() < 5 * console::output_block; ++n) {
            const std::string& piece = pieces[n * 7 % 4];
            console::put(piece);
            expected += piece;
        }
        EXPECT_TRUE(std::cout.flush());
        std::cout.rdbuf(old);
    }
    EXPECT_GT(handed.size(), 4U);
    EXPECT_EQ(written, expected);
    // Each block handed on begins with whole characters: what the last one
    // left, then the rest.
    for (const std::string& block : handed) {
        ASSERT_FALSE(block.empty());
        EXPECT_NE(static_cast<unsigned char>(block[0]) & 0xC0U, 0x80U);
    }
}
