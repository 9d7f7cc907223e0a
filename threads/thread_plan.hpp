#pragma once
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>

#include "threads/wait_until.hpp"

namespace dezarple {

// How many threads each job of a run gets, from the processors the program
// may use: the one place both programs ask. No job starts more threads than
// the processors can run at once; with one processor none starts a thread,
// which would only move work from one thread to another on it; and an input
// that one thread finishes in about the time a thread takes to start gets
// none.
class ThreadPlan {
public:
    // Inputs below this are decoded or encoded on the caller's thread.
    static constexpr std::uint64_t small_input = 256 * 1024;

    explicit ThreadPlan(unsigned processors) : processors_(std::max(processors, 1u)) {}

    unsigned processors() const { return processors_; }

    // Whether a wait may spin before it sleeps, with `busy` threads
    // working at once: only where the thread it waits for may run beside
    // it, on a processor none of them needs.
    bool spins(unsigned busy) const { return processors_ > busy; }
    // Puts that in force for the waits of the job about to run.
    void spin_for(unsigned busy) const { waits_spin.store(spins(busy), std::memory_order_relaxed); }

    // Whether the output is written on a thread of its own behind the
    // caller, for an input of `input_size` bytes where that is known: a
    // small one is done before a thread could take a buffer off its hands.
    bool writes_behind(std::optional<std::uint64_t> input_size) const {
        return processors_ > 1 && (!input_size || *input_size >= small_input);
    }

    // Decoding: workers besides the caller, which reads, and the writer
    // behind it. Past four, reading and writing the files is what is left
    // to wait for.
    unsigned decode_workers(std::uint64_t input_size) const {
        if (processors_ < 4 || input_size < 4 * small_input) return 0;
        return std::min(4u, processors_ - 2);
    }

    // Encoding's first pass: stretches of `size` bytes counted at once, the
    // caller's among them.
    unsigned count_stretches(std::uint64_t size) const {
        constexpr std::uint64_t stretch_bytes = 4 * 1024 * 1024;
        constexpr std::uint64_t most = 12;
        return static_cast<unsigned>(std::min<std::uint64_t>({most, processors_, 1 + size / stretch_bytes}));
    }

    // Encoding's second pass: line workers. Beside them run the caller, a
    // reader of the second half of each block and the writer behind; from
    // two workers on, a cutter of their own.
    unsigned line_writers(std::uint64_t size) const {
        if (size < 2 * small_input) return 0;
        if (processors_ < 4) return 0;
        const unsigned beside = processors_ - 3;
        return beside >= 3 ? std::min(7u, beside - 1) : 1;
    }

    // Without line workers, whether the second pass's source is read a
    // block ahead on a thread of its own while the lines are written.
    bool reads_ahead(std::uint64_t size) const { return processors_ >= 2 && size >= small_input; }

private:
    unsigned processors_;
};

}  // namespace dezarple
