// Hundreds of runs at once into one directory, all writing one name: the
// name ends with the whole file of one run that succeeded, each other run
// ends as one that met the others between its steps may, and nothing of
// theirs is left behind.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iostream>
#include <thread>

#include "format/file_record.hpp"
#include "fault_support.hpp"
#include "mapped_text_builder.hpp"

namespace dezarple::testing {
namespace {

constexpr std::size_t wanted = 256;

// Each run holds a handful of descriptors in this process while it lasts.
std::size_t runs_the_descriptor_limit_allows() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    const rlim_t needed = static_cast<rlim_t>(wanted) * 10 + 64;
    if (limit.rlim_cur < needed) {
        limit.rlim_cur = std::min(needed, limit.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    const std::size_t count = std::min<std::size_t>(wanted, static_cast<std::size_t>((limit.rlim_cur - 64) / 10));
    if (count < wanted) std::cout << "running " << count << " at once, as many as descriptors allow\n";
    return count;
}

// run(i) for every i below `count`, all started before any is waited for.
template <typename Result>
std::vector<Result> all_at_once(std::size_t count, const std::function<Result(std::size_t)>& run) {
    std::vector<Result> results(count);
    std::vector<std::thread> threads;
    threads.reserve(count);
    for (std::size_t i = 0; i < count; ++i) threads.emplace_back([&, i] { results[i] = run(i); });
    for (auto& t : threads) t.join();
    return results;
}

ProcessResult run_zarple(const std::filesystem::path& directory, const std::vector<std::string>& arguments) {
    ProcessOptions options;
    options.directory = directory;
    return run_process(ZARPLE_PROGRAM, arguments, options);
}

std::string stamp_line(std::size_t i, const std::string& name) {
    char line[64];
    std::snprintf(line, sizeof line, "01/02/2000 03:04:%02d %s", static_cast<int>(i % 30) * 2, name.c_str());
    return line;
}

long long stamp_time(std::size_t i) { return test_stamp_utc - 6 + static_cast<long long>(i % 30) * 2; }

// Each run restores a file of its own under the name they all store: each
// takes the name from whoever had it, fails where another took it first,
// or leaves its whole file undated (255) where another took it before the
// dating. The name ends with one run's bytes whole, dated as that run
// dated them, and that run succeeded.
TEST(Load, RestoresOfOneNameAtOnceLeaveOneRunsWholeFile) {
    const std::size_t count = runs_the_descriptor_limit_allows();
    ASSERT_GE(count, 64u) << "too few file descriptors for a load test";
    for (const Sharing& way : both_ways) {
        SCOPED_TRACE(way.name);
        const TempDir dir;
        std::vector<std::string> data(count);
        for (std::size_t i = 0; i < count; ++i) {
            // Sizes of their own, so that the bytes tell which run wrote
            // them, in no order, so that a run that took the name later
            // may end sooner than one it took it from.
            data[i] = pseudo_random_bytes(1000 + (i * 89 % 256) * 200 + i, static_cast<std::uint32_t>(i));
            write_file(dir / ("IN" + std::to_string(i) + ".ASC"), simple_file(data[i], stamp_line(i, "OUT.BIN")));
        }
        const auto results = all_at_once<SharedResult>(
            count, [&](std::size_t i) { return run_program(way, dir.path(), {"in" + std::to_string(i)}); });

        std::size_t succeeded = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const SharedResult& result = results[i];
            const std::string run = "run " + std::to_string(i) + ", status " + std::to_string(result.status);
            EXPECT_TRUE(decoded_as_asked(way, result.started)) << run;
            EXPECT_EQ(after_startup(result.out), "Opening IN" + std::to_string(i) + ".ASC\nWriting OUT.BIN\n") << run;
            switch (result.status) {
            case 0:
                ++succeeded;
                EXPECT_EQ(result.err, "") << run;
                break;
            case 1:
                // Another run made a file of the name before this one could,
                // or removed the one this one was about to replace.
                EXPECT_TRUE(result.err == "OUT.BIN: File exists\n" ||
                            result.err == "OUT.BIN: No such file or directory\n")
                    << run << ": " << result.err;
                break;
            case 255:
                // Whole, but another's file had the name by the time it was dated.
                EXPECT_EQ(result.err, "") << run;
                break;
            default:
                ADD_FAILURE() << run << ": " << result.err;
            }
        }
        EXPECT_GT(succeeded, 0u);
        const std::string kept = read_file(dir / "OUT.BIN");
        const auto writer = std::find(data.begin(), data.end(), kept);
        ASSERT_NE(writer, data.end()) << "OUT.BIN holds " << kept.size() << " bytes of no run";
        const auto w = static_cast<std::size_t>(writer - data.begin());
        EXPECT_EQ(results[w].status, 0) << "OUT.BIN holds the bytes of run " << w << ", which said: " << results[w].err;
        EXPECT_EQ(modification_time(dir / "OUT.BIN"), stamp_time(w)) << "OUT.BIN holds the bytes of run " << w;
        EXPECT_EQ(listing(dir.path()).size(), count + 1) << "files left beside the inputs and OUT.BIN";
    }
}

// zarple's runs map one input into one directory under one name, each
// storing a name of its own: without -f the first to finish keeps the name
// and every other leaves it as it found it; with -f each replaces it. The
// name ends with one run's file whole, and no run's new file is left.
TEST(Load, ZarpleRunsToOneNameAtOnceLeaveOneRunsWholeFile) {
    const std::size_t count = runs_the_descriptor_limit_allows();
    ASSERT_GE(count, 64u) << "too few file descriptors for a load test";
    const std::string data = pseudo_random_bytes(1000000, 9);
    const std::string date = "01/02/2000 03:04:06";
    // What each run writes: a run alone's file with its own stored name.
    std::string mapped;
    {
        const TempDir alone;
        write_file(alone / "SOURCE.BIN", data);
        const ProcessResult result = run_zarple(alone.path(), {"--date", date, "--name", "S.BIN", "SOURCE.BIN"});
        ASSERT_EQ(result.status, 0) << result.err;
        mapped = read_file(alone / "SOURCE.ASC");
    }
    const std::string stamp = date + " S.BIN\n";
    const std::size_t at = mapped.find(stamp);
    ASSERT_NE(at, std::string::npos);
    for (const bool force : {false, true}) {
        SCOPED_TRACE(force ? "with -f" : "without -f");
        const TempDir dir;
        write_file(dir / "SOURCE.BIN", data);
        const auto results = all_at_once<ProcessResult>(count, [&](std::size_t i) {
            std::vector<std::string> arguments = {"--date", date, "--name", "S" + std::to_string(i) + ".BIN",
                                                  "SOURCE.BIN"};
            if (force) arguments.insert(arguments.begin(), "-f");
            return run_zarple(dir.path(), arguments);
        });
        std::size_t succeeded = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (results[i].status == 0) {
                ++succeeded;
                EXPECT_EQ(results[i].err, "") << "run " << i;
                continue;
            }
            EXPECT_FALSE(force) << "run " << i << ": " << results[i].err;
            EXPECT_EQ(results[i].status, 2) << "run " << i << ": " << results[i].err;
            EXPECT_EQ(results[i].err, "zarple: SOURCE.ASC: already exists; not replaced without -f\n") << "run " << i;
        }
        EXPECT_EQ(succeeded, force ? count : 1u);
        // The stored name tells whose file it is.
        const std::string kept = read_file(dir / "SOURCE.ASC");
        std::size_t w = 0;
        const std::size_t digits = at + date.size() + 2;
        std::size_t end = digits;
        for (; end < kept.size() && kept[end] >= '0' && kept[end] <= '9'; ++end) {
            w = w * 10 + static_cast<std::size_t>(kept[end] - '0');
        }
        ASSERT_TRUE(end > digits && w < count) << "SOURCE.ASC is no run's file";
        std::string expected = mapped;
        expected.replace(at, stamp.size(), date + " S" + std::to_string(w) + ".BIN\n");
        // The title's stamp check is the run's own; its size and CRC-32 the source's.
        const TitleRecord kept_title = read_title_record(std::string_view(kept).substr(0, kept.find('\n')));
        EXPECT_TRUE(kept_title.kind == TitleRecord::Kind::found &&
                    kept_title.record.sum == read_title_record(mapped.substr(0, mapped.find('\n'))).record.sum);
        expected.replace(0, expected.find('\n'), kept.substr(0, kept.find('\n')));
        EXPECT_TRUE(kept == expected) << "SOURCE.ASC is not the whole file of run " << w;
        EXPECT_EQ(results[w].status, 0) << "SOURCE.ASC is the file of run " << w;
        EXPECT_EQ(listing(dir.path()).size(), 2u) << "files left beside the source and SOURCE.ASC";
    }
}

}  // namespace
}  // namespace dezarple::testing
