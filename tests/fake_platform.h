// A platform made of strings, under the console of the in-process tests:
// each read gives the next piece of what is typed, each write is kept, and
// a read or a write fails on cue, and a failure's report is kept.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace fake {

struct read_result {
    std::string bytes;  // what the read gives: nothing is the end of the input
    bool fails = false;
};

// What the next reads give, in order; once they are used up, every read
// gives the end of the input.
extern std::vector<read_result> reads;
extern std::size_t reads_done;

// Every write; how much had been written when each read came, and how many
// bytes each read was given room for.
extern std::vector<std::string> writes;
extern std::vector<std::size_t> written_at_read;
extern std::vector<std::size_t> read_room;
extern int failing_write;  // the number (from 0) of the write that fails, or -1
// Each failure reported: the stream, "input" or "output", and the text
// the line begins with.
extern std::vector<std::string> reports;
inline const std::string read_failure = "input: hostel: cannot read standard input: ";
inline const std::string write_failure = "output: hostel: cannot write standard output: ";

// Everything written, in one piece.
std::string written();

// Empties the platform, and opens the console on it, to read `typed` in
// reads of at most `most` bytes each.
void start(const std::string& typed = "", std::size_t most = std::string::npos);

}  // namespace fake
