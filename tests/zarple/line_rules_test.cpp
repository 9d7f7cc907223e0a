// The checker of the rules every written line keeps (the decoder's checks
// pass, no control character, no blank at a line end, no split escape
// pair, at most 79 characters), which round_trip_test.cpp asks of every
// way of writing the lines, and lines filled to their end.
#include <gtest/gtest.h>

#include "zarple_check.hpp"

namespace dezarple {
namespace {

using namespace dezarple::testing;

TEST(LineRules, CheckerSeesEachFault) {
    // The checker itself, on a good file broken one way at a time.
    const std::string good = encode_mapped_text(bytes_of(std::string(200, 'a')), settings_for());
    ASSERT_EQ(rule_breaks(good), std::vector<std::string>{});
    const std::size_t data = [&] {
        std::size_t at = 0;
        for (int i = 0; i < 9; ++i) at = good.find('\n', at) + 1;
        return at;
    }();
    auto faults_of = [](const std::string& file) {
        std::string all;
        for (const auto& fault : rule_breaks(file)) all += fault + "\n";
        return all;
    };
    auto broken = [&](std::size_t at, std::string_view with) {
        std::string file = good;
        file.replace(at, with.size(), with);
        return faults_of(file);
    };
    EXPECT_NE(broken(data + 4, "\x01").find("line 10: control character 1"), std::string::npos);
    EXPECT_NE(broken(data + 78, " ").find("line 10: ends in a blank"), std::string::npos);
    EXPECT_NE(broken(data, "0000").find("line 10: check field does not match"), std::string::npos);
    EXPECT_NE(broken(data, "21Ab").find("line 10: no check field"), std::string::npos);
    EXPECT_NE(broken(good.find("crc32=") + 6, "a").find("line 1: not a title with a record"), std::string::npos);
    EXPECT_NE(broken(good.find('\n') + 1, "x").find("line 2: not a stamp line"), std::string::npos);
    EXPECT_NE(faults_of(good + "0000" + std::string(76, 'a') + "\n").find("longer than 79"), std::string::npos);
    EXPECT_NE(faults_of(good.substr(0, good.size() - 1)).find("does not end with a line feed"), std::string::npos);
}

TEST(LineRules, DataLinesUseTheWholeLine) {
    // Short codes fill all 75 payload places of a line.
    const std::string file = encode_mapped_text(Bytes(75 * 3, 'q'), settings_for());
    std::size_t at = 0;
    for (int i = 0; i < 9; ++i) at = file.find('\n', at) + 1;
    const std::string line = "211B" + std::string(75, 'q') + "\n";  // 75 x 0x71
    EXPECT_EQ(file.substr(at), line + line + line);
}

}  // namespace
}  // namespace dezarple
