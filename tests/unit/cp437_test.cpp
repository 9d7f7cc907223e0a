#include <gtest/gtest.h>

#include "platform/cp437.hpp"

namespace dezarple {
namespace {

TEST(Cp437, ShowsTheUsageArrowAndHidesControlBytes) {
    EXPECT_EQ(cp437_to_utf8("fname \x11\xC4\xC4\xD9\n"), "fname \u25C4\u2500\u2500\u2518\n");
    EXPECT_EQ(cp437_to_utf8("a\tb\rc\x1b\x7f"), "a\u25CBb\u266Ac\u2190\u2302");
    EXPECT_EQ(cp437_to_utf8("plain ASCII ~\n"), "plain ASCII ~\n");
    EXPECT_EQ(cp437_to_utf8("\x80\xE1\xFF"), "\u00C7\u00DF\u00A0");
}

}  // namespace
}  // namespace dezarple
