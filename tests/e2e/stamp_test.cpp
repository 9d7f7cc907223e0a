// The restored file's date and time, the status of a complete run, and line
// numbers far past what a 16-bit count holds.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>

#include "app/run.hpp"
#include "capture_console.hpp"
#include "e2e.hpp"
#include "mapped_text_builder.hpp"
#include "platform/syscalls.hpp"

namespace dezarple::testing {
namespace {

struct StampCase {
    const char* stamp;  // date and time as the stamp line holds them
    const char* tz;
    long long mtime;    // seconds since the epoch
};

TEST(Stamp, DatesTheRestoredFileInLocalTime) {
    const StampCase cases[] = {
        {"12/31/1980 23:59:59", "UTC", 347155198},   // seconds halved: 23:59:58
        {"01/02/2000 03:04:05", "UTC", 946782244},   // odd second rounds down
        {"01/02/2000 03:04:04", "UTC", 946782244},
        {"01/01/1979 00:00:00", "UTC", 4323283200},  // 1979 wraps to the year field's top, 2107
        {"13/01/2000 00:00:00", "UTC", 978307200},   // month 13 is January of the next year
        {"01/00/2000 00:00:00", "UTC", 946598400},   // day 0 is the last day of the month before
        {"07/01/2020 12:00:00", "Europe/Berlin", 1593597600},  // summer time
        {"01/15/2020 12:00:00", "Europe/Berlin", 1579086000},  // winter time
    };
    for (const auto& c : cases) {
        TempDir dir;
        write_file(dir / "IN.ASC", simple_file("dated", std::string(c.stamp) + " OUT.BIN"));
        ProcessOptions options;
        options.environment = {std::string("TZ=") + c.tz, "LANG=C"};
        const ProcessResult result = run_dezarple(dir, {"in"}, options);
        EXPECT_EQ(result.status, 0) << c.stamp << result.out;
        EXPECT_EQ(mtime_of(dir / "OUT.BIN"), c.mtime) << c.stamp << " " << c.tz;
    }
}

TEST(Stamp, AFailedDataLineKeepsTheTimeOfWriting) {
    TempDir dir;
    write_file(dir / "IN.ASC", header("01/02/2000 03:04:06 OUT.BIN") + data_line("x", 1) + "\n");
    const auto before = std::time(nullptr);
    const ProcessResult result = run_dezarple(dir, {"in"});
    EXPECT_EQ(result.status, 1);
    EXPECT_GE(mtime_of(dir / "OUT.BIN"), before - 1);
}

// Runs the program in-process inside `dir`, so that a seam can make a call fail.
class InProcess : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(getcwd(previous_, sizeof previous_), nullptr);
        ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    }
    void TearDown() override { ASSERT_EQ(chdir(previous_), 0); }

    int run_on(const std::string& file) {
        write_file(dir_ / "IN.ASC", file);
        const std::string_view arguments[] = {"in"};
        return run(arguments, console_);
    }

    TempDir dir_;
    CaptureConsole console_;
    char previous_[4096]{};
};

sys::Calls failing_reopen() {
    sys::Calls calls = sys::real_calls();
    calls.open = [](const char* path, int flags, mode_t mode) {
        if ((flags & O_ACCMODE) == O_RDWR) {
            errno = EACCES;
            return -1;
        }
        return sys::real_calls().open(path, flags, mode);
    };
    return calls;
}

sys::Calls failing_time_set() {
    sys::Calls calls = sys::real_calls();
    calls.futimens = [](int, const struct timespec*) {
        errno = EPERM;
        return -1;
    };
    return calls;
}

TEST_F(InProcess, AFailedReopenEndsWith255AndNoMessage) {
    const sys::ScopedCalls failing(failing_reopen());
    EXPECT_EQ(run_on(simple_file("x")), 255);
    EXPECT_EQ(console_.err_text, "");
    EXPECT_TRUE(console_.out_text.ends_with("Opening IN.ASC\nWriting OUT.BIN\n"));
    EXPECT_EQ(read_file(dir_ / "OUT.BIN"), "x");
}

TEST_F(InProcess, AFailedTimeSetEndsWith255AndNoMessage) {
    const sys::ScopedCalls failing(failing_time_set());
    EXPECT_EQ(run_on(simple_file("x")), 255);
    EXPECT_EQ(console_.err_text, "");
    EXPECT_EQ(read_file(dir_ / "OUT.BIN"), "x");
}

TEST(LineNumbers, CountPastWhatSixteenBitsHold) {
    // Data lines of "0000" alone pass and write nothing; the failing one is
    // line 9 + count.
    for (const long count : {32759L, 32760L, 70000L}) {
        std::string file = header();
        file.reserve(file.size() + static_cast<std::size_t>(count) * 5 + 16);
        for (long i = 1; i < count; ++i) file += "0000\n";
        file += "0001\n";
        TempDir dir;
        write_file(dir / "IN.ASC", file);
        const ProcessResult result = run_dezarple(dir, {"in"});
        EXPECT_EQ(result.status, 1);
        EXPECT_TRUE(after_startup(result.out).ends_with("Parity error (1) in line #" + std::to_string(9 + count) +
                                                        "\n0001\n"))
            << result.out.substr(result.out.size() - 60);
    }
}

}  // namespace
}  // namespace dezarple::testing
