// zarple.exe and names outside ASCII: a name marked as UTF-8 is restored
// under its characters, an unmarked one under code page 437's, a wide name
// is mapped as UTF-8 with the mark, and a FILE's directory ends at a
// backslash or a drive. Run under Wine.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "encode/encoder.hpp"
#include "process.hpp"

namespace dezarple {
namespace {

namespace fs = std::filesystem;
using namespace dezarple::testing;

ProcessResult zarple(const TempDir& dir, const std::vector<std::string>& arguments) {
    ProcessOptions options;
    options.directory = dir.path();
    options.utf8_arguments = true;
    return run_process(ZARPLE_PROGRAM, arguments, options);
}

std::string mapped(std::string_view bytes, std::string name, bool utf8) {
    EncodeSettings settings;
    settings.stamp = {{7, 14, 2003, 15, 9, 27}, std::move(name)};
    settings.utf8_name = utf8;
    return encode_mapped_text({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()}, settings);
}

// The names in `dir`, as Windows spells them.
std::vector<std::wstring> names_in(const fs::path& dir) {
    std::vector<std::wstring> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().wstring());
    std::sort(names.begin(), names.end());
    return names;
}

std::string utf8_of(const std::wstring& wide) {
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                             nullptr, nullptr);
    std::string out(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), length, nullptr, nullptr);
    return out;
}

TEST(ZarpleNamesOnWindows, AMarkedNameIsUtf8AndAnUnmarkedOneCodePage437) {
    struct Case {
        std::string stored;
        bool marked;
        std::wstring restored;
        std::size_t columns;  // what -l gives it
    };
    const std::vector<Case> cases = {
        {"R\xC3\xA9sum\xC3\xA9.txt", true, L"R\u00E9sum\u00E9.txt", 10},
        // The same bytes without the mark, as another encoder's file has them.
        {"R\xC3\xA9sum\xC3\xA9.txt", false, L"R\u251C\u2310sum\u251C\u2310.txt", 14},
        {"R\x82sum\x82.txt", false, L"R\u00E9sum\u00E9.txt", 10},
        {"\xD0\x96\xD1\x83\xD0\xBA.txt", true, L"\u0416\u0443\u043A.txt", 7},
        {"\xF0\x9F\x98\x80.txt", true, L"\U0001F600.txt", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(utf8_of(c.restored));
        TempDir dir;
        write_file(dir / "in.ASC", mapped("hello\n", c.stored, c.marked));
        const ProcessResult restored = zarple(dir, {"-d", "-v", "in.ASC"});
        ASSERT_EQ(restored.status, 0) << restored.err;
        std::vector<std::wstring> expected{L"in.ASC", c.restored};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names_in(dir.path()), expected);
        EXPECT_EQ(read_file(dir.path() / c.restored), "hello\n");
        // Messages give the name as Windows does, in UTF-8.
        EXPECT_EQ(restored.err, "Wrote " + utf8_of(c.restored) + ": 6 bytes, dated 07/14/2003 15:09:27\n");
        const ProcessResult listed = zarple(dir, {"-l", "in.ASC"});
        ASSERT_EQ(listed.status, 0) << listed.err;
        // Aligned by the columns its characters take ("stored name" takes 11).
        const std::string padded = utf8_of(c.restored) + std::string(std::max<std::size_t>(c.columns, 11) - c.columns, ' ');
        EXPECT_NE(listed.out.find("  ok      " + padded + "  in.ASC\n"), std::string::npos) << listed.out;
    }
}

// The classic face reads no title: every name is code page 437 to it.
TEST(ZarpleNamesOnWindows, DezarpleKeepsCodePage437ForAMarkedName) {
    TempDir dir;
    write_file(dir / "IN.ASC", mapped("hello\n", "R\xC3\xA9sum\xC3\xA9.txt", true));
    ProcessOptions options;
    options.directory = dir.path();
    const ProcessResult restored = run_process(DEZARPLE_PROGRAM, {"in"}, options);
    ASSERT_EQ(restored.status, 0) << restored.out;
    EXPECT_EQ(read_file(dir.path() / L"R\u251C\u2310sum\u251C\u2310.txt"), "hello\n");
    EXPECT_NE(restored.out.find("Writing R\xC3\xA9sum\xC3\xA9.txt\n"), std::string::npos) << restored.out;
}

TEST(ZarpleNamesOnWindows, AUtf8NameFoundIgnoringCaseIsNotReplacedWithoutForce) {
    TempDir dir;
    write_file(dir / "in.ASC", mapped("new\n", "R\xC3\xA9sum\xC3\xA9.txt", true));
    write_file(dir.path() / L"R\u00E9sum\u00E9.TXT", "old\n");
    const ProcessResult kept = zarple(dir, {"-d", "in.ASC"});
    EXPECT_EQ(kept.status, 2);
    EXPECT_EQ(kept.err, "zarple: R\xC3\xA9sum\xC3\xA9.txt: already exists; not replaced without -f\n");
    EXPECT_EQ(read_file(dir.path() / L"R\u00E9sum\u00E9.TXT"), "old\n");
    const ProcessResult forced = zarple(dir, {"-d", "-f", "in.ASC"});
    ASSERT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(names_in(dir.path()).size(), 2u);
    EXPECT_EQ(read_file(dir.path() / L"R\u00E9sum\u00E9.txt"), "new\n");
}

TEST(ZarpleNamesOnWindows, AWideNameIsMappedAsUtf8WithTheMark) {
    // What the Linux zarple restores under the same name (tests/zarple).
    const fs::path fixtures = fs::path(DEZARPLE_SOURCE_DIR) / "tests/zarple/fixtures";
    const std::wstring name = L"R\u00E9sum\u00E9-\u0416\u0443\u043A";
    TempDir dir;
    write_file(dir.path() / (name + L".txt"), read_file(fixtures / "hello.txt"));
    const ProcessResult made = zarple(dir, {"-v", "--date", "07/14/2003 15:09:27", utf8_of(name + L".txt")});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.err.substr(0, made.err.find(':')), "Wrote " + utf8_of(name + L".ASC"));
    const std::string file = read_file(dir.path() / (name + L".ASC"));
    EXPECT_EQ(file.substr(0, file.find('\n')).substr(file.find('}') - 11), " name=UTF-8}");
    EXPECT_TRUE(file == read_file(fixtures / "windows.ASC"));
}

TEST(ZarpleNamesOnWindows, AFilesDirectoryEndsAtABackslashOrADrive) {
    TempDir probe;
    const std::string here = utf8_of(probe.path().wstring());
    const std::string drive = here.size() >= 2 && here[1] == ':' ? here.substr(0, 2) : std::string();
    struct Case {
        std::string file;
        std::string output;  // where the mapped text goes, as messages name it
    };
    std::vector<Case> cases = {
        {"sub\\h2.txt", "sub\\h2.ASC"},
        {"sub/h2.txt", "sub/h2.ASC"},
        {".\\sub\\h2.txt", ".\\sub\\h2.ASC"},
    };
    if (!drive.empty()) {
        cases.push_back({drive + "sub\\h2.txt", drive + "sub\\h2.ASC"});
        cases.push_back({drive + "h2.txt", drive + "h2.ASC"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TempDir dir;
        fs::create_directory(dir / "sub");
        const fs::path source = dir / (c.file.find("sub") == std::string::npos ? "h2.txt" : "sub/h2.txt");
        write_file(source, "h2\n");
        const ProcessResult made = zarple(dir, {"-v", c.file});
        ASSERT_EQ(made.status, 0) << made.err;
        EXPECT_EQ(made.err.substr(0, made.err.find(": ")), "Wrote " + c.output);
        const fs::path output = source.parent_path() / "h2.ASC";
        const std::string file = read_file(output);
        EXPECT_EQ(file.substr(file.find('\n') + 21, 7), "h2.txt\n");
        // And back beside it.
        fs::remove(source);
        const ProcessResult restored = zarple(dir, {"-d", c.output});
        ASSERT_EQ(restored.status, 0) << restored.err;
        EXPECT_EQ(read_file(source), "h2\n");
    }
}

}  // namespace
}  // namespace dezarple
