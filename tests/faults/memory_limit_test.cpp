// The built programs under a limit on their address space, from the least
// they start in up to the least a whole run fits in, found for this build:
// every run ends with a status of its own and at most one report, never
// with a signal (nor a core file), and leaves only what a failed run may.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "fault_support.hpp"
#include "mapped_text_builder.hpp"

namespace dezarple::testing {
namespace {

struct LimitCase {
    std::string label;
    std::string program;     // as shipped, unless `sharing` is given
    const Sharing* sharing;  // dezarple built for tests, its decoding shared so
    std::vector<std::string> arguments;
    std::string input_name;
    std::string input;
    std::string output_name;
    std::string output;                // what a whole run writes
    std::set<std::string> reports;     // a failed run's report is one of these
    bool failure_keeps_a_start;        // of the output (or else none of it)
};

// dezarple with its decoding shared both ways: workers whose threads cannot
// be given their stacks leave the decoding to one thread.
std::vector<LimitCase> limit_cases() {
    const std::string data = pseudo_random_bytes(256 * 1024, 31);
    std::vector<LimitCase> cases;
    for (const Sharing& way : both_ways) {
        cases.push_back({std::string("dezarple, ") + way.name, {}, &way, {"in"}, "IN.ASC", simple_file(data), "OUT.BIN",
                         data, {"IN.ASC: Cannot allocate memory\n", "dezarple: Cannot allocate memory\n"}, true});
    }
    cases.push_back({"zarple", ZARPLE_PROGRAM, nullptr, {"--date", "01/02/2000 03:04:06", "in.bin"}, "in.bin", data,
                     "in.ASC", "", {"zarple: in.bin: Cannot allocate memory\n", "zarple: Cannot allocate memory\n"},
                     false});
    return cases;
}

SharedResult run_limited(const LimitCase& c, const TempDir& dir, long limit) {
    write_file(dir / c.input_name, c.input);
    ProcessOptions options;
    options.directory = dir.path();
    options.address_space_limit = limit;
    options.timeout_seconds = 60;
    if (c.sharing) return run_sharing(*c.sharing, dir.path(), c.arguments, options);
    return {run_process(c.program, c.arguments, options), std::nullopt};
}

// The least limit, to a page, at which the program's own code runs: below
// it the loader gives up (127).
long least_to_start(const LimitCase& c) {
    long below = 0;
    long enough = 1L << 30;
    while (enough - below > 4096) {
        const long middle = below + (enough - below) / 2;
        const TempDir dir;
        (run_limited(c, dir, middle).status == 127 ? below : enough) = middle;
    }
    return enough;
}

TEST(MemoryLimit, EveryRunEndsWithItsOwnStatusAndOneReport) {
    if (address_sanitized || thread_sanitized) {
        GTEST_SKIP() << "the sanitizers' runtimes need more address space than any of these limits leaves";
    }
    constexpr long step = 16 * 1024;
    constexpr long most = 64L << 20;  // past the start, a whole run fits well within this
    for (auto c : limit_cases()) {
        std::string whole_out;
        {
            TempDir dir;
            const SharedResult whole = run_limited(c, dir, -1);
            ASSERT_EQ(whole.status, 0) << c.label << ": " << whole.err;
            if (c.sharing) {
                EXPECT_TRUE(decoded_as_asked(*c.sharing, whole.started)) << c.label;
            }
            whole_out = whole.out;
            if (c.output.empty()) c.output = read_file(dir / c.output_name);
        }
        const long start = least_to_start(c);
        bool fitted = false;
        for (long limit = start; !fitted && limit < start + most; limit += step) {
            const std::string what = c.label + " within " + std::to_string(limit / 1024) + " KiB";
            TempDir dir;
            const ProcessResult result = run_limited(c, dir, limit);
            EXPECT_EQ(whole_out.substr(0, result.out.size()), result.out) << what;
            Listing expected{{c.input_name, describe_file_bytes(c.input)}};
            if (result.status == 0) {
                fitted = true;
                EXPECT_EQ(result.err, "") << what;
                EXPECT_EQ(result.out, whole_out) << what;
                expected[c.output_name] = describe_file_bytes(c.output);
            } else {
                ASSERT_EQ(result.status, 1) << what << ": " << result.err;
                EXPECT_EQ(c.reports.count(result.err), 1u) << what << ": " << result.err;
                if (c.failure_keeps_a_start && std::filesystem::exists(dir / c.output_name)) {
                    const std::string kept = read_file(dir / c.output_name);
                    EXPECT_EQ(c.output.substr(0, kept.size()), kept) << what;
                    expected[c.output_name] = describe_file_bytes(kept);
                }
            }
            EXPECT_EQ(listing(dir.path()), expected) << what;
        }
        EXPECT_TRUE(fitted) << c.label << ": no run fitted within " << (start + most) / 1024 << " KiB";
    }
}

}  // namespace
}  // namespace dezarple::testing
