// What the in-process tests share: the console on strings, and how a read ends.
#pragma once

#include <cstddef>
#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>

#include "console.h"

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
