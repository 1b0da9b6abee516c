// What the in-process tests share: the console on strings, how a read ends,
// and the program's own stream buffers under std::cin and std::cout on a handle.
#pragma once

#include <cstddef>
#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>

#include "console.h"
#include "platform.h"

// Points the console streams at strings for the life of the object.
class Console {
public:
    explicit Console(const std::string& typed) : in_(typed)
    {
        old_in_ = std::cin.rdbuf(in_.rdbuf());
        old_out_ = std::cout.rdbuf(out_.rdbuf());
    }
    ~Console()
    {
        std::cin.rdbuf(old_in_);
        std::cout.rdbuf(old_out_);
    }
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    std::string printed() const
    {
        return out_.str();
    }
    std::string unread()
    {
        const auto at = static_cast<std::size_t>(in_.tellg());
        return in_.str().substr(at);
    }

private:
    std::istringstream in_;
    std::ostringstream out_;
    std::streambuf* old_in_;
    std::streambuf* old_out_;
};

// How a read met the end of the input: "failed", "ended", or "read on".
template <class Read>
std::string how_it_ends(Read read)
{
    try {
        read();
    } catch (const console::input_closed& closed) {
        return closed.failed ? "failed" : "ended";
    }
    return "read on";
}

// While it lives, std::cin reads `h` through the program's own input
// buffer, and std::cout writes into `out`.
class FromHandle {
public:
    FromHandle(platform::handle h, std::streambuf* out)
        : in_(h, std::cout), old_in_(std::cin.rdbuf(&in_)), old_out_(std::cout.rdbuf(out))
    {
    }
    ~FromHandle()
    {
        std::cin.rdbuf(old_in_);
        std::cout.rdbuf(old_out_);
        std::cout.clear();
    }
    FromHandle(const FromHandle&) = delete;
    FromHandle& operator=(const FromHandle&) = delete;

private:
    console::input_buffer in_;
    std::streambuf* old_in_;
    std::streambuf* old_out_;
};

// Writes through the program's own output buffer as std::cout, while it lives.
class ToHandle {
public:
    explicit ToHandle(platform::handle h) : out_(h), old_(std::cout.rdbuf(&out_)) {}
    ~ToHandle()
    {
        std::cout.rdbuf(old_);
        std::cout.clear();
    }
    ToHandle(const ToHandle&) = delete;
    ToHandle& operator=(const ToHandle&) = delete;

private:
    console::output_buffer out_;
    std::streambuf* old_;
};
