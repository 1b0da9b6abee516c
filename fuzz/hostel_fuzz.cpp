// libFuzzer target: arbitrary bytes as the standard input of a whole run of
// the program's menu loop.
//
// fuzz/CMakeLists.txt compiles src/main.cpp once more with `main` renamed to
// hostel_main, so every byte goes through the real loop and the real
// register. Each run builds its own register and leaves nothing behind; the
// console streams are pointed at the input bytes and at a sink that keeps
// only the last few bytes printed, and are put back afterwards.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <streambuf>
#include <string>
#include <string_view>

int hostel_main();

namespace {

// The input bytes, read in place.
class bytes_in : public std::streambuf {
public:
    bytes_in(const std::uint8_t* data, std::size_t size)
    {
        // The buffer is only ever read from.
        char* begin = const_cast<char*>(reinterpret_cast<const char*>(data));
        setg(begin, begin, begin + size);
    }
};

// Swallows everything printed, keeping the tail to check how the run ended.
class tail_out : public std::streambuf {
public:
    [[nodiscard]] std::string_view tail() const
    {
        return tail_;
    }

protected:
    int_type overflow(int_type c) override
    {
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            const char ch = traits_type::to_char_type(c);
            xsputn(&ch, 1);
        }
        return traits_type::not_eof(c);
    }

    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        tail_.append(s, static_cast<std::size_t>(n));
        if (tail_.size() > kept) {
            tail_.erase(0, tail_.size() - kept);
        }
        return n;
    }

private:
    static constexpr std::size_t kept = 64;
    std::string tail_;
};

bool ends_with(std::string_view text, std::string_view end)
{
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    // The first sync_with_stdio(false) gives cin and cout new buffers of
    // their own, which would undo the redirection below. Take that step
    // once here; the call in hostel_main is then a no-op.
    std::ios::sync_with_stdio(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    bytes_in in(data, size);
    tail_out out;
    std::streambuf* const old_in = std::cin.rdbuf(&in);
    std::streambuf* const old_out = std::cout.rdbuf(&out);

    const int status = hostel_main();

    std::cin.rdbuf(old_in);
    std::cout.rdbuf(old_out);

    // A run ends in one of two ways only: the continue answer was not Y or
    // y, right after the question, or the input ran out, and one line end
    // was printed. Either way with status 0.
    const std::string_view printed = out.tail();
    if (status != 0 ||
        !(ends_with(printed, "\nDo you want to continue(Y / N) ") || ends_with(printed, "\n"))) {
        std::abort();
    }
    return 0;
}
