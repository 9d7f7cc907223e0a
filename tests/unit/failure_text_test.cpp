// A line fault's words, which zarple's messages and the page both show.
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "format/failure.hpp"
#include "format/failure_text.hpp"
#include "format/file_stamp.hpp"

namespace dezarple {
namespace {

TEST(FailureText, EachLineFaultInItsWords) {
    const std::string long_name(300, 'N');
    const struct {
        Failure failure;
        std::string_view stored;
        std::string words;
    } cases[] = {
        {parity_failure(513, 12, "0A12"), {}, "line 12: parity error, residual 513"},
        {line_failure(FailureKind::bad_escape_code, 3), {}, "line 3: bad escape code"},
        {line_failure(FailureKind::bad_map_entry, 4), {}, "line 4: bad map entry"},
        // What fails before a stamp line is read was never mapped text.
        {line_failure(FailureKind::bad_stamp_line, 2), {}, "not a mapped-text file (line 2: bad stamp line)"},
        {line_failure(FailureKind::bad_stamp_line, 3), {}, "line 3: bad stamp line"},
        {line_failure(FailureKind::unexpected_end_of_file, 1), {}, "not a mapped-text file (line 1: unexpected end of file)"},
        {line_failure(FailureKind::unexpected_end_of_file, 3), {}, "line 3: unexpected end of file"},
        {line_failure(FailureKind::file_name_too_long, 2), {},
         "line 2: stored name longer than " + std::string(max_name_length_text) + " bytes"},
        {line_failure(FailureKind::unexpected_end_of_file, 9000000000), {}, "line 9000000000: unexpected end of file"},
        {line_failure(FailureKind::unsafe_file_name, 2), "a\x1b[2Jb\x7f", "line 2: unsafe stored name \"a?[2Jb?\""},
        {line_failure(FailureKind::unsafe_file_name, 2), long_name,
         "line 2: unsafe stored name \"" + std::string(shown_name_limit, 'N') + "\""},
    };
    for (const auto& c : cases) {
        FaultText into;
        EXPECT_EQ(describe_line_fault(c.failure, c.stored, into), c.words);
    }
}

}  // namespace
}  // namespace dezarple
