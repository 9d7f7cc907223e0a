#pragma once
#include <optional>
#include <span>

#include "encode/byte_stats.hpp"
#include "threads/task_thread.hpp"

namespace dezarple {

// Adds blocks to ByteStats on a thread of its own where `beside` asks for
// one and it can be started, so that the caller does other work on the
// same block meanwhile; in line otherwise.
class CountBehind {
public:
    explicit CountBehind(bool beside);

    // Waits for the block in hand, then starts adding `bytes`, which must
    // stay untouched until the next start() or wait().
    void start(std::span<const unsigned char> bytes);
    // Waits until every block handed over is added.
    void wait();
    // What the blocks added up to; call wait() first.
    const ByteStats& stats() const { return stats_; }

private:
    static void add_pending(void* self);

    ByteStats stats_;
    std::span<const unsigned char> pending_;
    std::optional<TaskThread> thread_;
};

}  // namespace dezarple
