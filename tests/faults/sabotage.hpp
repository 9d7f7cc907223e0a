#pragma once
// Makes one system call of an in-process run fail, or misbehave, through
// the seam in platform/posix/syscalls.hpp, where the real fault cannot be staged:
// a disk that fills at the n-th write, a close that loses the data, a read
// error in the middle of the input. Counts what went through.
#include <cerrno>
#include <cstddef>

#include "platform/posix/syscalls.hpp"

namespace dezarple::testing {

struct Sabotage {
    enum class Call {
        none,
        input_open,         // opening the input fails
        input_read,         // the at-th read of the input, in any thread, fails (reads give 4096 bytes at most)
        write,              // the at-th write of the restored file fails
        write_nothing,      // the at-th write of the restored file writes nothing
        write_interrupted,  // the at-th write of the restored file is interrupted before it starts
        write_short,        // every write of the restored file takes at most 1000 bytes
        write_then_read,    // the at-th write of the restored file fails, and every read after it
        close,              // closing the restored file fails (its bytes are in it)
        reopen,             // reopening the restored file for its stamp fails
        time_set,           // setting the restored file's time fails
        stamp_close,        // closing the handle of the stamp fails (the time is set)
    };
    Call call = Call::none;
    int at = 1;
    int error = EIO;
};

// What went through the seam while a ScopedSabotage was in force.
struct SabotageCounts {
    int writes = 0;                  // calls of write on the restored file
    std::size_t bytes_written = 0;   // bytes that reached it
    int reads = 0;                   // calls of read on the input
    std::size_t bytes_read = 0;
    bool struck = false;             // the sabotaged call was made
};

// Puts the sabotage in force for its lifetime; one at a time. The input is
// the file named IN.ASC, the restored file the one created.
class ScopedSabotage {
public:
    explicit ScopedSabotage(const Sabotage& sabotage);
    ~ScopedSabotage();
    ScopedSabotage(const ScopedSabotage&) = delete;
    ScopedSabotage& operator=(const ScopedSabotage&) = delete;

    SabotageCounts counts() const;

private:
    sys::ScopedCalls calls_;
};

}  // namespace dezarple::testing
