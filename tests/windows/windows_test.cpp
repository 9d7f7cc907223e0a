// What only the Windows build has to get right: the names Windows cannot
// hold, reparse points, file identity, binary handles and the zone rules of
// the stamp's year. Run under Wine, which shows most of it.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "capture_console.hpp"
#include "dezarple/run.hpp"
#include "file_bytes.hpp"
#include "mapped_text_builder.hpp"
#include "platform/file_writer.hpp"
#include "platform/replace_file.hpp"
#include "platform/source_file.hpp"
#include "platform/win32/win32.hpp"
#include "platform/win32/zone_time.hpp"

namespace dezarple {
namespace {

namespace fs = std::filesystem;

// A fresh directory, made the current one for the test's length.
class InFreshDirectory : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id goes into the call so that test processes running side by side can be
        // told apart. The old current directory is saved before the change, because TearDown has
        // to return to it.
        dir_ = fresh_test_directory("dezarple-", ::GetCurrentProcessId());
        previous_ = fs::current_path();
        fs::current_path(dir_);
    }
    void TearDown() override {
        // Windows does not delete a directory that is some process's current one, so the test
        // steps out before removing it. The error_code overload keeps a failed clean-up from
        // throwing out of TearDown.
        fs::current_path(previous_);
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // Calls run() inside the test process with a single argument and returns its exit status. The
    // messages land in the console object, where the test can read them afterwards.
    int restore(std::string_view argument, testing::CaptureConsole& console) {
        const std::string_view arguments[] = {argument};
        return run(arguments, console);
    }

    fs::path dir_;
    fs::path previous_;
};

using RestoreOnWindows = InFreshDirectory;

TEST_F(RestoreOnWindows, NamesWindowsCannotHoldAreRefusedAndNothingIsMade) {
    // Pairs a stored name with the reason expected in the message. The device rows cover a name
    // with an extension (CON.TXT) and one in lower case (com1), since neither stops Windows from
    // taking it as a device.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"CON.TXT", "Names a device on Windows"},
        {"com1", "Names a device on Windows"},
        {"NUL", "Names a device on Windows"},
        {"Q?.TXT", "Holds a character Windows does not allow in a file name (<>:\"|?*)"},
        {"A.TXT:HIDDEN", "Names an NTFS stream, not a file, on Windows"},
        {"NAME.", "Ends in a dot or blank, which Windows drops from a file name"},
    };
    for (const auto& [stored, reason] : cases) {
        // The name is part of the stamp line inside the mapped text, so a bad one reaches the
        // program as data, not as an argument. IN.ASC is written anew for each case.
        write_bytes("IN.ASC", testing::simple_file("hello\n", std::string("01/02/2000 03:04:06 ") + std::string(stored)));
        testing::CaptureConsole console;
        EXPECT_EQ(restore("in", console), 1) << stored;
        EXPECT_NE(console.err_text.find(std::string(stored) + ": " + std::string(reason)), std::string::npos)
            << stored << ": " << console.err_text;
        // Listing the whole directory also catches a file made under a changed name: opening
        // A.TXT:HIDDEN would create A.TXT, and NAME. would turn up as NAME.
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(".")) left.push_back(entry.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{"IN.ASC"}) << stored;
    }
}

TEST_F(RestoreOnWindows, ADirectoryAsInputIsReportedAsOnOtherSystems) {
    fs::create_directory("D.ASC");
    testing::CaptureConsole console;
    // The message names D.ASC though the argument is d, so the completed name is the one reported.
    // Comparing the full text also rules out a second message.
    EXPECT_EQ(restore("d", console), 1);
    EXPECT_EQ(console.err_text, "D.ASC: Is a directory\n");
}

// The name literal is split after \x81 because B and E are hex digits and would otherwise be read
// as part of the escape.
TEST_F(RestoreOnWindows, TheRestoredBytesAreExactAndItsCodePageNameIsUnicode) {
    // Line ends of both kinds and a Ctrl-Z: no text mode changes them.
    const std::string bytes = "one\r\ntwo\nthree\x1A\n";
    // 0x81 is u-umlaut in code page 437, whatever the ANSI page.
    write_bytes("IN.ASC", testing::simple_file(bytes, "01/02/2000 03:04:06 \x81" "BER.TXT"));
    testing::CaptureConsole console;
    ASSERT_EQ(restore("in", console), 0) << console.err_text;
    EXPECT_EQ(read_bytes(fs::path(L"\u00FC" L"BER.TXT")), bytes);
}

TEST_F(RestoreOnWindows, TheRestoredFileCarriesTheStampAsLocalTime) {
    write_bytes("IN.ASC", testing::simple_file("x", "07/01/2024 12:34:56 OUT.BIN"));
    testing::CaptureConsole console;
    ASSERT_EQ(restore("in", console), 0) << console.err_text;
    // FILE_READ_ATTRIBUTES is enough for GetFileTime; the contents are not needed.
    const HANDLE file = ::CreateFileW(L"OUT.BIN", FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    FILETIME created{}, accessed{}, written{};
    ASSERT_TRUE(::GetFileTime(file, &created, &accessed, &written));
    ::CloseHandle(file);
    // A FILETIME counts in UTC, while the stamp holds local time. Converting back through the
    // machine's own zone lets the same expected fields hold wherever the test runs.
    const auto local = win32::local_of_utc(win32::unix_seconds_of(written));
    ASSERT_TRUE(local);
    // The fields are compared as vectors so that a mismatch prints all six numbers. The stamp
    // 07/01/2024 is month first, hence 1 July.
    EXPECT_EQ((std::vector<int>{local->year, local->month, local->day, local->hour, local->minute, local->second}),
              (std::vector<int>{2024, 7, 1, 12, 34, 56}));
}

// Runs the built dezarple on a wide command line; its exit status.
DWORD run_dezarple(std::wstring arguments) {
    std::wstring program;
    for (const char c : std::string_view(DEZARPLE_PROGRAM)) program += c == '/' ? L'\\' : static_cast<wchar_t>(c);
    // Under Wine the build tree's Unix path lies on drive Z:.
    if (!program.empty() && program[0] == L'\\') program = L"Z:" + program;
    // The program path is quoted in case it holds blanks. CreateProcessW may write into the
    // command line it is given, so this has to be a modifiable string and not a literal.
    std::wstring line = L"\"" + program + L"\" " + arguments;
    // The child can use the NUL handle as its standard streams because the handle is inheritable
    // here and CreateProcessW is told to pass handles on; both are needed.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE nul = ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = nul;
    start.hStdOutput = nul;
    start.hStdError = nul;
    PROCESS_INFORMATION process{};
    // This value stays when the process cannot be started, so a caller expecting 0 sees a failure.
    // A child still running after the 60 second wait yields STILL_ACTIVE (259), which is not 0
    // either.
    DWORD status = 1000;
    if (::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &process)) {
        ::WaitForSingleObject(process.hProcess, 60000);
        ::GetExitCodeProcess(process.hProcess, &status);
        ::CloseHandle(process.hProcess);
        ::CloseHandle(process.hThread);
    }
    ::CloseHandle(nul);
    return status;
}

TEST_F(RestoreOnWindows, TheArgumentIsReadFromTheWideCommandLineInCodePage437) {
    // u-umlaut is 0x81 in code page 437 and 0xFC in the ANSI page.
    write_bytes(fs::path(L"\u00FC.ASC"), testing::simple_file("wide", "01/02/2000 03:04:06 OUT.BIN"));
    // A real process is needed here, because run() takes arguments that are already bytes and
    // would bypass the wide command line.
    EXPECT_EQ(run_dezarple(L"\u00FC"), 0u);
    EXPECT_EQ(read_bytes("OUT.BIN"), "wide");
}

using ReplaceOnWindows = InFreshDirectory;

TEST_F(ReplaceOnWindows, ASymbolicLinkOfTheNameIsReplacedAndItsTargetLeftAlone) {
    write_bytes("TARGET.TXT", "kept");
    // Some Wine versions report success and make none.
    if (!::CreateSymbolicLinkW(L"OUT.BIN", L"TARGET.TXT", 0) ||
        (::GetFileAttributesW(L"OUT.BIN") & FILE_ATTRIBUTE_REPARSE_POINT) == 0 ||
        ::GetFileAttributesW(L"OUT.BIN") == INVALID_FILE_ATTRIBUTES) {
        // The test for INVALID_FILE_ATTRIBUTES is needed besides the one for the reparse bit: that
        // value has all bits set, so a missing OUT.BIN would otherwise pass for a link.
        GTEST_SKIP() << "no symbolic links here";
    }
    SysResult<ReplacedFile> made = open_replacing("OUT.BIN", std::nullopt);
    ASSERT_TRUE(made);
    ASSERT_TRUE(write_all(made->fd.get(), std::string_view("new")));
    ASSERT_TRUE(made->fd.close());
    // Had the link been followed, "new" would have landed in TARGET.TXT and reading OUT.BIN would
    // still have given "new". The target's contents and the cleared reparse bit tell the two
    // outcomes apart.
    EXPECT_EQ(read_bytes("TARGET.TXT"), "kept");
    EXPECT_EQ(read_bytes("OUT.BIN"), "new");
    EXPECT_EQ(::GetFileAttributesW(L"OUT.BIN") & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
}

TEST_F(ReplaceOnWindows, TheFileBeingReadIsRefusedAndOthersReplaced) {
    write_bytes("IN.BIN", "input");
    write_bytes("OTHER.BIN", "old");
    // The input stays open through the whole test, as it would while being restored, and its
    // identity is taken from that handle.
    SysResult<UniqueFd> input = open_source("IN.BIN");
    ASSERT_TRUE(input);
    const auto identity = identity_of(input->get());
    ASSERT_TRUE(identity);
    // Two files tell apart; the same file through another handle does not.
    EXPECT_NE(identity_of_path("OTHER.BIN"), identity);
    // The lower-case spelling shows that identity comes from the file itself and not from
    // comparing names.
    EXPECT_EQ(identity_of_path("in.bin"), identity);

    SysResult<ReplacedFile> same = open_replacing("IN.BIN", identity);
    ASSERT_FALSE(same);
    EXPECT_EQ(same.error().refusal, "Is the file being read");
    // Unchanged contents show that the refusal comes before the file is truncated.
    EXPECT_EQ(read_bytes("IN.BIN"), "input");

    SysResult<ReplacedFile> other = open_replacing("OTHER.BIN", identity);
    ASSERT_TRUE(other);
    ASSERT_TRUE(other->fd.close());
    // Nothing was written before the close, so an empty file means that "old" was discarded when
    // the output was opened.
    EXPECT_EQ(read_bytes("OTHER.BIN"), "");
}

TEST_F(ReplaceOnWindows, AHalfWrittenOutputIsRemovedThroughItsHandle) {
    SysResult<ReplacedFile> made = open_replacing("OUT.ASC", std::nullopt);
    ASSERT_TRUE(made);
    ASSERT_TRUE(write_all(made->fd.get(), std::string_view("half")));
    // A name that no longer leads to it would not matter.
    remove_output(made->fd, "ELSEWHERE.ASC");
    // remove_output also gives up the handle, so the caller is left with an empty descriptor and
    // cannot write to the removed file.
    EXPECT_FALSE(made->fd);
    EXPECT_FALSE(fs::exists("OUT.ASC"));
}

TEST_F(ReplaceOnWindows, ADirectoryOfTheNameIsRefused) {
    fs::create_directory("OUT.BIN");
    SysResult<ReplacedFile> made = open_replacing("OUT.BIN", std::nullopt);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().number, EISDIR);
    EXPECT_TRUE(fs::is_directory("OUT.BIN"));
}

// Central European rules: an hour east of UTC, two from the last Sunday of
// March at 02:00 to the last Sunday of October at 03:00.
TIME_ZONE_INFORMATION central_europe() {
    TIME_ZONE_INFORMATION zone{};
    // Biases are minutes to add to local time to reach UTC, so a zone east of Greenwich is
    // negative. DaylightBias is added to Bias: -60 and -60 make -120, two hours east in summer.
    zone.Bias = -60;
    zone.StandardBias = 0;
    zone.DaylightBias = -60;
    // The SYSTEMTIME fields run year, month, weekday, day, hour. Year 0 marks a yearly rule, in
    // which day 5 means the last such weekday of the month: here the last Sunday (0) of October at
    // 3.
    zone.StandardDate = SYSTEMTIME{0, 10, 0, 5, 3, 0, 0, 0};
    zone.DaylightDate = SYSTEMTIME{0, 3, 0, 5, 2, 0, 0, 0};
    return zone;
}

TEST(ZoneTime, SummerAndWinterStampsFollowTheZoneRules) {
    const TIME_ZONE_INFORMATION zone = central_europe();
    struct Case {
        DateTime local;
        int hours_east;
    };
    // None of these times falls in the hour skipped in March or the one repeated in October, so
    // each has a single UTC value and the way back is exact.
    const Case cases[] = {
        {{1, 15, 2024, 12, 0, 0}, 1},
        {{7, 1, 2024, 12, 0, 0}, 2},
        {{3, 31, 2024, 1, 59, 58}, 1},  // the night the clocks go forward
        {{3, 31, 2024, 3, 0, 0}, 2},
        {{10, 27, 2024, 3, 30, 0}, 1},  // the hour after they go back
        {{6, 30, 1980, 12, 0, 0}, 2},
    };
    for (const Case& c : cases) {
        const auto utc = win32::utc_of_local(c.local, zone);
        ASSERT_TRUE(utc);
        const DateTime plain = win32::normalised(c.local);
        // The same fields read as UTC, less the zone's offset then.
        const auto as_utc = win32::utc_of_local(plain, TIME_ZONE_INFORMATION{});
        ASSERT_TRUE(as_utc);
        EXPECT_EQ(*as_utc - *utc, c.hours_east * 3600) << c.local.month << "/" << c.local.day << " " << c.local.hour;
        const auto back = win32::local_of_utc(*utc, zone);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->hour, c.local.hour);
    }
}

TEST(ZoneTime, FieldsOutOfRangeCarryAsMktimeCarriesThem) {
    // Carries run from seconds upwards. In the last row 62 seconds give 1 minute and 2 seconds, 64
    // minutes give 1 hour and 4, and 32 hours give 1 day and 8. Day 0 of March 2000 is 29
    // February, as that is a leap year.
    const std::pair<DateTime, DateTime> cases[] = {
        {{13, 1, 1999, 0, 0, 0}, {1, 1, 2000, 0, 0, 0}},
        {{0, 1, 2000, 0, 0, 0}, {12, 1, 1999, 0, 0, 0}},
        {{3, 0, 2000, 0, 0, 0}, {2, 29, 2000, 0, 0, 0}},
        {{2, 31, 2001, 0, 0, 0}, {3, 3, 2001, 0, 0, 0}},
        {{1, 1, 2000, 31, 63, 62}, {1, 2, 2000, 8, 4, 2}},
    };
    for (const auto& [fields, expected] : cases) {
        const DateTime got = win32::normalised(fields);
        EXPECT_EQ((std::vector<int>{got.year, got.month, got.day, got.hour, got.minute, got.second}),
                  (std::vector<int>{expected.year, expected.month, expected.day, expected.hour, expected.minute,
                                    expected.second}));
    }
}

}  // namespace
}  // namespace dezarple
