// How many threads each job gets, from the processors a run may use.
#include <cstdint>

#include <gtest/gtest.h>

#include "restore/restore_sequence.hpp"
#include "threads/thread_plan.hpp"

namespace dezarple {
namespace {

constexpr std::uint64_t MiB = 1024 * 1024;

// Never more threads than processors: the caller, the writer behind it and
// the decoding's workers; none at all on one processor or for a small input.
TEST(ThreadPlan, DecodingSharesOnlyWhatTheProcessorsCanRun) {
    const struct {
        unsigned processors;
        std::uint64_t size;
        unsigned workers;
        bool behind;
    } cases[] = {{0, 100 * MiB, 0, false}, {1, 100 * MiB, 0, false}, {2, 100 * MiB, 0, true},
                 {3, 100 * MiB, 0, true},  {4, 100 * MiB, 2, true},  {5, 100 * MiB, 3, true},
                 {6, 100 * MiB, 4, true},  {15, 100 * MiB, 4, true}, {256, 100 * MiB, 4, true},
                 {15, 1024, 0, false},     {15, ThreadPlan::small_input - 1, 0, false},
                 {15, ThreadPlan::small_input, 0, true}, {15, MiB - 1, 0, true}, {15, MiB, 4, true}};
    for (const auto& c : cases) {
        const ThreadPlan plan(c.processors);
        const DecodeThreads threads = decode_threads_for(plan, c.size);
        EXPECT_EQ(threads.workers, c.workers) << c.processors << " processors, " << c.size << " bytes";
        EXPECT_EQ(threads.stretch, 128u * 1024u);
        EXPECT_EQ(plan.writes_behind(std::nullopt), c.processors > 1) << c.processors;
        EXPECT_EQ(plan.writes_behind(c.size), c.behind) << c.processors << " processors, " << c.size << " bytes";
        // This thread and the workers are busy; the writer seldom is.
        EXPECT_EQ(plan.spins(1 + c.workers), c.processors > 1 + c.workers) << c.processors;
        EXPECT_FALSE(plan.spins(plan.processors())) << c.processors;
        if (c.workers > 0) {
            EXPECT_LE(c.workers + 2, c.processors) << c.processors;
        }
    }
}

// The encoder's passes: stretches counted at once (the caller's among
// them), then line workers beside the caller, the reader and the writer,
// with a cutter of their own from two workers on.
TEST(ThreadPlan, EncodingSharesOnlyWhatTheProcessorsCanRun) {
    const struct {
        unsigned processors;
        std::uint64_t size;
        unsigned stretches;
        unsigned writers;
        bool reads_ahead;
    } cases[] = {
        {1, 100 * MiB, 1, 0, false}, {2, 100 * MiB, 2, 0, true}, {3, 100 * MiB, 3, 0, true},
        {4, 100 * MiB, 4, 1, true},  {5, 100 * MiB, 5, 1, true},  {6, 100 * MiB, 6, 2, true},
        {8, 100 * MiB, 8, 4, true},  {15, 300 * MiB, 12, 7, true}, {64, 300 * MiB, 12, 7, true},
        {15, 20 * MiB, 6, 7, true},  {15, 1024, 1, 0, false},     {15, 512 * 1024, 1, 7, true},
        {15, 512 * 1024 - 1, 1, 0, true},  {15, 256 * 1024 - 1, 1, 0, false},
        {2, 1024, 1, 0, false},      {1, 1024, 1, 0, false},
    };
    for (const auto& c : cases) {
        const ThreadPlan plan(c.processors);
        SCOPED_TRACE(::testing::Message() << c.processors << " processors, " << c.size << " bytes");
        EXPECT_EQ(plan.count_stretches(c.size), c.stretches);
        EXPECT_EQ(plan.line_writers(c.size), c.writers);
        EXPECT_EQ(plan.reads_ahead(c.size), c.reads_ahead);
        const unsigned writers = plan.line_writers(c.size);
        if (writers > 0) {
            EXPECT_LE(3 + writers + (writers >= 2 ? 1 : 0), c.processors);
        }
    }
}

}  // namespace
}  // namespace dezarple
