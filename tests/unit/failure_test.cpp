// Which failures are faults at a line, and which are of the restored file:
// the faces word and report them by these groups.
#include <gtest/gtest.h>

#include "format/failure.hpp"

namespace dezarple {
namespace {

TEST(FailureKind, EveryKindIsInItsGroups) {
    using K = FailureKind;
    struct Case {
        FailureKind kind;
        bool line_fault;
        bool restored_file;
    };
    const Case cases[] = {
        {K::parity_error, true, false},
        {K::bad_escape_code, true, false},
        {K::bad_map_entry, true, false},
        {K::bad_stamp_line, true, false},
        {K::file_name_too_long, true, false},
        {K::unexpected_end_of_file, true, false},
        {K::unsafe_file_name, true, false},
        {K::input_read_failed, false, false},
        {K::out_of_memory, false, false},
        {K::restored_file_refused, false, true},
        {K::restored_file_create_failed, false, true},
        {K::restored_file_write_failed, false, true},
        {K::restored_file_close_failed, false, true},
        {K::stamp_not_applied, false, true},
        {K::source_changed, false, false},
        {K::data_unmappable, false, false},
    };
    for (const Case& c : cases) {
        const int kind = static_cast<int>(c.kind);
        EXPECT_EQ(is_line_fault(c.kind), c.line_fault) << "kind " << kind;
        EXPECT_EQ(is_restored_file_failure(c.kind), c.restored_file) << "kind " << kind;
    }
}

}  // namespace
}  // namespace dezarple
