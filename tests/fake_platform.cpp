/*
 * Feeds the console scripted input and keeps its output in globals, with no real stream touched.
 * start() cuts the typed text into pieces, clears the records and opens the console last; the
 * console's reads, writes and failure reports then run through these vectors. Further pieces and a
 * failing write have to be set after start(), which resets both.
 */
#include "fake_platform.h"

#include <algorithm>

#include "console.h"
#include "platform.h"

namespace fake {

std::vector<read_result> reads;
std::size_t reads_done = 0;
std::vector<std::string> writes;
std::vector<std::size_t> written_at_read;
std::vector<std::size_t> read_room;
int failing_write = -1;
std::vector<std::string> reports;

std::string written()
{
    std::string all;
    for (const std::string& w : writes) {
        all += w;
    }
    return all;
}

void start(const std::string& typed, std::size_t most)
{
    reads.clear();
    // `most` must be above 0, or `at` would not advance. With the default npos the first piece is
    // the whole text, and the step to npos ends the loop.
    for (std::size_t at = 0; at < typed.size(); at += most) {
        reads.push_back({typed.substr(at, most)});
    }
    reads_done = 0;
    writes.clear();
    written_at_read.clear();
    read_room.clear();
    failing_write = -1;
    reports.clear();
    console::open();
}

}  // namespace fake

namespace platform {

std::ptrdiff_t read(char* data, std::size_t size)
{
    fake::written_at_read.push_back(fake::written().size());
    fake::read_room.push_back(size);
    if (fake::reads_done == fake::reads.size()) {
        return 0;
    }
    fake::read_result& next = fake::reads[fake::reads_done];
    if (next.fails) {
        ++fake::reads_done;
        return -1;
    }
    // A piece longer than the read is given over several reads.
    const std::size_t given = std::min(size, next.bytes.size());
    std::copy_n(next.bytes.data(), given, data);
    next.bytes.erase(0, given);
    if (next.bytes.empty()) {
        ++fake::reads_done;
    }
    return static_cast<std::ptrdiff_t>(given);
}

bool write(const char* data, std::size_t size)
{
    if (static_cast<int>(fake::writes.size()) == fake::failing_write) {
        // The empty entry still counts as a write, so the numbering moves on while written() gains
        // nothing.
        fake::writes.emplace_back();
        return false;
    }
    fake::writes.emplace_back(data, size);
    return true;
}

void report_failure(std::string_view what, stream failed)
{
    fake::reports.push_back((failed == stream::input ? "input: " : "output: ") + std::string(what));
}

}  // namespace platform
