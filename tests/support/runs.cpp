/*
 * Runs the program under test with a chosen sharing of its decoding, and checks from the thread
 * counts that the sharing took place. For a child process the request goes out in one environment
 * variable and the counts come back as a line of text, through a file on Windows and descriptor 3
 * elsewhere. In this process the request is passed as an argument and the counts are read
 * directly. Both ways end in a ThreadStarts, which decoded_as_asked can judge.
 */
#include "runs.hpp"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#ifdef _WIN32
#include <process.h>
#endif

#include "dezarple/messages.hpp"
#include "dezarple/run.hpp"
#include "workers_for_tests.hpp"

namespace dezarple::testing {

namespace fs = std::filesystem;

std::string after_startup(std::string_view out) {
    const std::string_view startup = messages::startup_text();
    // The whole output goes into the result behind a marker, so a failed comparison shows what was
    // written instead.
    if (out.substr(0, startup.size()) != startup) return "<no start-up text>" + std::string(out);
    return std::string(out.substr(startup.size()));
}

::testing::AssertionResult decoded_as_asked(const Sharing& sharing, const std::optional<ThreadStarts>& started,
                                            bool ends_in_first_block) {
    if (!started) return ::testing::AssertionFailure() << "no record of the threads started";
    const int asked = static_cast<int>(sharing.threads.workers);
    bool as_asked = false;
    // With three workers asked for and a writing thread started, 3 decoding starts pass and 2
    // fail; if the input ends in its first block, only 0 passes. Refused starts count too, as they
    // were asked for.
    if (asked == 0 || (started->writing > 0 && ends_in_first_block)) {
        as_asked = started->decoding == 0;
    } else if (started->writing > 0) {
        as_asked = started->decoding == asked;
    } else {
        // Nothing written: the data lines may or may not have been decoded,
        // but never by only some of the workers.
        as_asked = started->decoding == 0 || started->decoding == asked;
    }
    if (as_asked) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << sharing.name << ": " << started->decoding
                                         << " decoding threads asked for, " << started->writing << " for writing";
}

SharedResult run_sharing(const Sharing& sharing, const fs::path& directory, const std::vector<std::string>& arguments,
                         ProcessOptions options) {
    options.directory = directory;
    options.environment.push_back(std::string(workers_variable) + "=" + std::to_string(sharing.threads.workers) +
                                  " " + std::to_string(sharing.threads.stretch));
#ifdef _WIN32
    // In a file outside the run's directory: a child there gets no descriptor 3.
    static int records = 0;
    // Named after this process: tests run side by side.
    const fs::path record = fs::temp_directory_path() / ("dezarple-record-" + std::to_string(::_getpid()) + "-" +
                                                         std::to_string(records++));
    options.environment.push_back(std::string(record_variable) + "=" + record.string());
    SharedResult result{run_process(DEZARPLE_PROGRAM_FOR_TESTS, arguments, options), std::nullopt};
    std::error_code ignored;
    // A child that ended before writing its record leaves no file; result.third then stays empty
    // and no counts are set below.
    if (fs::exists(record, ignored)) {
        result.third = read_file(record);
        fs::remove(record, ignored);
    }
#else
    // On a descriptor of its own, which no limit on the run's files stops.
    options.environment.push_back(std::string(record_variable) + "=3");
    options.third_stream = true;
    SharedResult result{run_process(DEZARPLE_PROGRAM_FOR_TESTS, arguments, options), std::nullopt};
#endif
    ThreadStarts started;
    // Both numbers must be read. Otherwise started stays empty, which decoded_as_asked reports as
    // a failure rather than as zero threads.
    if (std::sscanf(result.third.c_str(), "decoding %d writing %d", &started.decoding, &started.writing) == 2) {
        result.started = started;
    }
    return result;
}

InDirectory::InDirectory(const fs::path& directory) : previous_(fs::current_path()) {
    fs::current_path(directory);
#ifdef _WIN32
    ::_putenv_s("TZ", "UTC");
    ::_tzset();
#else
    ::setenv("TZ", "UTC", 1);
    ::tzset();
#endif
}

InDirectory::~InDirectory() {
    std::error_code ignored;
    fs::current_path(previous_, ignored);
}

InProcess::InProcess(const fs::path& directory) : inside_(directory) {
    // Room for 65536 bytes in each text, so that appending within it allocates nothing during a
    // run.
    for (std::string* text : {&console.out_text, &console.err_text, &console.both}) text->reserve(1 << 16);
}

int InProcess::run(std::span<const std::string_view> arguments, const Sharing& sharing) {
    // Must be in force before the run starts its first thread. Setting it up also zeroes the
    // shared counts, so they cover this run alone although the console keeps adding up.
    const ScopedThreadStarts starts(sharing.refused);
    const int status = dezarple::run(arguments, console, sharing.threads);
    started = starts.counts();
    return status;
}

}  // namespace dezarple::testing
