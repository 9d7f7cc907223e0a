#pragma once
// Runs of dezarple for tests: the built program as a child process, or the
// whole program in this process inside a directory, so that a seam (system
// calls, thread starts, allocations) can change what the run meets. Either
// way the decoding is shared as the test asks, whatever the machine.
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "capture_console.hpp"
#include "decode/mapped_text_reader.hpp"
#include "process.hpp"
#include "thread_starts.hpp"

namespace dezarple::testing {

// Standard output less the start-up text, which every run writes first.
std::string after_startup(std::string_view out);

// How a run's decoding is shared: by one thread, or by three workers taking
// stretches of 4 KiB, so that even a small input goes to them. In this
// process, thread starts can be refused as well.
struct Sharing {
    const char* name;
    DecodeThreads threads;
    ThreadRefusals refused = {};
};
inline constexpr Sharing one_thread{"one thread", {0, 0}};
inline constexpr Sharing three_workers{"three workers", {3, 4096}};
inline constexpr Sharing both_ways[] = {one_thread, three_workers};

// Whether the threads a run asked for show its decoding shared as asked: no
// worker for one thread; with workers, every one of them whenever the run
// wrote to its restored file, as it does once it decodes data lines. Only
// an input whose end is known from its first block (a 0x1A in it) is
// decoded by one thread whatever is asked, done before workers would start.
::testing::AssertionResult decoded_as_asked(const Sharing& sharing, const std::optional<ThreadStarts>& started,
                                            bool ends_in_first_block = false);

struct SharedResult : ProcessResult {
    std::optional<ThreadStarts> started;  // as the program recorded them
};

// dezarple built for tests (the same program, which shares its decoding as
// asked and records the threads it asked to start), run in `directory`.
SharedResult run_sharing(const Sharing& sharing, const std::filesystem::path& directory,
                         const std::vector<std::string>& arguments, ProcessOptions options = {});

// Makes `directory` the current one for its lifetime and sets TZ=UTC.
class InDirectory {
public:
    explicit InDirectory(const std::filesystem::path& directory);
    ~InDirectory();
    InDirectory(const InDirectory&) = delete;
    InDirectory& operator=(const InDirectory&) = delete;

private:
    std::filesystem::path previous_;
};

// The whole program run in this process, inside `directory`, as often as
// asked. Apart from the run itself nothing allocates in run(), so that a
// seam put in force around it meets the run alone.
class InProcess {
public:
    explicit InProcess(const std::filesystem::path& directory);

    // dezarple on `arguments`; returns its status. What it writes is added
    // to `console`, the thread starts it asked for are in `started`.
    int run(std::span<const std::string_view> arguments, const Sharing& sharing);
    int run(std::initializer_list<std::string_view> arguments, const Sharing& sharing) {
        return run(std::span<const std::string_view>(arguments.begin(), arguments.size()), sharing);
    }

    CaptureConsole console;  // with room set aside for what a run says
    ThreadStarts started;

private:
    InDirectory inside_;
};

}  // namespace dezarple::testing
