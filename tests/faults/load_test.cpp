// Many decodes at once, each in its own directory: every one restores its
// own file exactly, with its own name and stamp.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <thread>

#include "fault_support.hpp"
#include "mapped_text_builder.hpp"

namespace dezarple::testing {
namespace {

// Each run holds a handful of descriptors in this process while it lasts.
std::size_t runs_the_descriptor_limit_allows(std::size_t wanted) {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    // For 256 runs this asks for 256 * 10 + 64 = 2624 descriptors.
    const rlim_t needed = static_cast<rlim_t>(wanted) * 10 + 64;
    if (limit.rlim_cur < needed) {
        // Only the soft limit is raised, and no further than the hard one. With a hard limit of
        // 1024, (1024 - 64) / 10 = 96 runs remain, still above the 64 the test insists on.
        limit.rlim_cur = std::min(needed, limit.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    return std::min<std::size_t>(wanted, static_cast<std::size_t>((limit.rlim_cur - 64) / 10));
}

TEST(Load, HundredsOfDecodesAtOnceEachRestoreTheirFile) {
    constexpr std::size_t wanted = 256;
    const std::size_t count = runs_the_descriptor_limit_allows(wanted);
    ASSERT_GE(count, 64u) << "too few file descriptors for a load test";
    if (count < wanted) std::cout << "running " << count << " decodes at once, as many as descriptors allow\n";

    struct Run {
        TempDir dir;
        std::string name;
        std::string data;
        SharedResult result;
    };
    for (const Sharing& way : both_ways) {
        // Sized once and never grown, because the threads below keep references to its elements.
        std::vector<Run> runs(count);
        for (std::size_t i = 0; i < count; ++i) {
            Run& run = runs[i];
            run.name = "OUT" + std::to_string(i) + ".BIN";
            // Length and seed both depend on i, from 4000 bytes for run 0 to 28735 for run 255, so
            // output that ended up in the wrong run would not match.
            run.data = pseudo_random_bytes(4000 + 97 * i, static_cast<std::uint32_t>(i));
            // Even seconds from 0 to 58, starting over every 30 runs: run 31 gets (31 % 30) * 2 =
            // 2.
            const int second = static_cast<int>(i % 30) * 2;
            char stamp[64];
            std::snprintf(stamp, sizeof stamp, "01/02/2000 03:04:%02d %s", second, run.name.c_str());
            write_file(run.dir / "IN.ASC", simple_file(run.data, stamp));
        }

        const auto started = std::chrono::steady_clock::now();
        std::vector<std::thread> threads;
        threads.reserve(count);
        for (auto& run : runs) {
            // Each thread writes only the result of its own run, so no lock is needed; results are
            // read after the joins.
            threads.emplace_back([&run, &way] { run.result = run_program(way, run.dir.path(), {"in"}); });
        }
        for (auto& t : threads) t.join();
        const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::cout << count << " decodes at once, " << way.name << ", took " << seconds << " s\n";

        for (std::size_t i = 0; i < count; ++i) {
            const Run& run = runs[i];
            EXPECT_TRUE(decoded_as_asked(way, run.result.started)) << run.name;
            EXPECT_EQ(run.result.status, 0) << run.name << ", " << way.name << ": " << run.result.out << run.result.err;
            EXPECT_EQ(run.result.err, "") << run.name;
            // Compared inside EXPECT_TRUE so that a mismatch doesn't print kilobytes of binary
            // data.
            EXPECT_TRUE(read_file(run.dir / run.name) == run.data) << run.name << " not restored exactly";
            // test_stamp_utc stands for second 06, so taking off 6 gives 03:04:00, to which the
            // run's own second is added; run 31 expects test_stamp_utc - 4.
            EXPECT_EQ(modification_time(run.dir / run.name), test_stamp_utc - 6 + static_cast<long long>(i % 30) * 2)
                << run.name;
            // The input and the restored file; anything else left in the directory fails the run.
            EXPECT_EQ(listing(run.dir.path()).size(), 2u) << run.name;
        }
    }
}

}  // namespace
}  // namespace dezarple::testing
