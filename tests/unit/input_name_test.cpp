#include <gtest/gtest.h>

#include "dezarple/input_name.hpp"
#include "dezarple/run.hpp"

namespace dezarple {
namespace {

struct NameCase {
    const char* argument;
    const char* composed;
};

TEST(ComposeInputName, ComposesAsTheCommandLineExpects) {
    const NameCase cases[] = {
        NameCase{"report", "REPORT.ASC"},
        NameCase{"c:\\work\\report", "C:\\WORK\\REPORT.ASC"},
        NameCase{"c:report", "C:REPORT.ASC"},
        NameCase{"data.txt", "DATA.TXT"},
        NameCase{"longfilename", "LONGFILE.ASC"},      // rebuilt: base cut to 8
        NameCase{"longfilename.asc", "LONGFILENAME.ASC"},  // not rebuilt: no cut
        NameCase{"report.", "REPORT."},               // the extension is "."
        NameCase{"nofile", "NOFILE.ASC"},
        NameCase{"dir.d/file", "DIR.D/FILE.ASC"},      // a dot in the directory is no extension
        NameCase{"a/b\\c", "A/B\\C.ASC"},
        NameCase{"sub/report.verylongext", "SUB/REPORT.VERYLONGEXT"},
        NameCase{"\xe9t\xe9", "\xe9T\xe9.ASC"},        // bytes above 0x7F unchanged
        NameCase{"mIxEd-09_!", "MIXED-09.ASC"},
        NameCase{"", ".ASC"},
        NameCase{"x:", "X:.ASC"},
        NameCase{":a", ":A.ASC"},
    };
    for (const auto& c : cases) EXPECT_EQ(compose_input_name(c.argument), c.composed) << c.argument;
}

TEST(ComposeInputName, CutsTheDirectoryTo129CharactersAndAddsASeparator) {
    const std::string directory(140, 'd');
    const std::string composed = compose_input_name(directory + "/file");
    EXPECT_EQ(composed, std::string(129, 'D') + "\\FILE.ASC");
}

TEST(TypedInputNames, KeepTheArgumentAsTypedAndAddBothExtensionsWhenItHasNone) {
    using Names = std::vector<std::string>;
    const std::pair<const char*, Names> cases[] = {
        {"changelog", {"changelog.ASC", "changelog.asc"}},  // not cut, not upper-cased
        {"Report.Asc", {"Report.Asc"}},
        {"report.", {"report."}},
        {"dir.d/file", {"dir.d/file.ASC", "dir.d/file.asc"}},  // a dot in the directory is no extension
        {"dir.d\\file", {"dir.d\\file.ASC", "dir.d\\file.asc"}},
        {"c:report", {"c:report.ASC", "c:report.asc"}},
        {"", {".ASC", ".asc"}},
    };
    for (const auto& [argument, names] : cases) EXPECT_EQ(typed_input_names(argument), names) << argument;
}

}  // namespace
}  // namespace dezarple
