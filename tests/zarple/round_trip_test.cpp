// decode(encode(x)) == x, in memory, over inputs of every kind and size that
// matters to the line and block boundaries of both sides.
#include <gtest/gtest.h>

#include "restore/date_stamp.hpp"
#include "zarple_check.hpp"

namespace dezarple {
namespace {

using namespace dezarple::testing;

struct Input {
    std::string label;
    Bytes bytes;
};

std::vector<Input> inputs() {
    std::vector<Input> all;
    all.push_back({"empty", {}});
    for (const unsigned v : {0x00u, 0x0Au, 0x0Du, 0x1Au, 0x20u, 0x40u, 0x41u, 0x7Fu, 0xFFu}) {
        all.push_back({"one byte " + std::to_string(v), {static_cast<unsigned char>(v)}});
        all.push_back({"run of " + std::to_string(v), Bytes(100'000, static_cast<unsigned char>(v))});
    }
    all.push_back({"every byte value", every_byte_value()});
    Bytes twice = every_byte_value();
    for (unsigned i = 0; i < 256; ++i) twice.push_back(static_cast<unsigned char>(255 - i));
    all.push_back({"every byte value, up and down", twice});
    all.push_back({"text", sample_text(3000)});
    all.push_back({"CR LF pairs", bytes_of(std::string(5000, '\r') + std::string(5000, '\n') + "\r\n\r\n\x1a")});
    // Sizes around one line of one-character codes (75), a text-input block
    // (64 KiB) and an output block (256 KiB).
    unsigned seed = 1;
    for (const std::size_t size : {1u, 2u, 74u, 75u, 76u, 150u, 151u, 4096u, 65'535u, 65'536u,
                                   65'537u, 262'143u, 262'144u, 262'145u, 1'000'003u}) {
        all.push_back({"random " + std::to_string(size), random_bytes(size, seed++)});
    }
    for (unsigned s = 0; s < 20; ++s) {
        all.push_back({"skewed runs, seed " + std::to_string(s), skewed_runs(20'000, s, 1 + s * 3)});
    }
    return all;
}

void expect_stamp(const Decoded& decoded, const DateTime& date) {
    ASSERT_TRUE(decoded.stamp.has_value());
    const PackedStamp expected = pack_stamp(date);
    EXPECT_EQ(decoded.stamp->date, expected.date);
    EXPECT_EQ(decoded.stamp->time, expected.time);
}

TEST(RoundTrip, EveryInputComesBackByteForByte) {
    for (const Input& input : inputs()) {
        SCOPED_TRACE(input.label);
        const std::string file = encode_mapped_text(input.bytes, settings_for("SOME.BIN"));
        const Decoded decoded = decode(file);
        ASSERT_EQ(decoded.status, 0) << decoded.out;
        EXPECT_EQ(decoded.out, "Writing SOME.BIN\n");
        EXPECT_EQ(decoded.name, "SOME.BIN");
        EXPECT_TRUE(decoded.bytes == input.bytes) << decoded.bytes.size() << " bytes came back";
        EXPECT_EQ(rule_breaks(file), std::vector<std::string>{});
    }
}

TEST(RoundTrip, SurvivesAnyReadBlockEdge) {
    const Bytes bytes = skewed_runs(3000, 99, 20);
    const std::string file = encode_mapped_text(bytes, settings_for());
    for (const std::size_t chunk : {1u, 2u, 79u, 80u, 81u, 4096u}) {
        SCOPED_TRACE(chunk);
        const Decoded decoded = decode(file, chunk);
        ASSERT_EQ(decoded.status, 0) << decoded.out;
        EXPECT_TRUE(decoded.bytes == bytes);
    }
}

TEST(RoundTrip, StampCarriesDateTimeAndName) {
    const std::string file = encode_mapped_text(bytes_of("x"), settings_for("A.B"));
    EXPECT_EQ(file.substr(file.find('\n') + 1, 24), "07/14/2003 15:09:27 A.B\n");
    const Decoded decoded = decode(file);
    ASSERT_EQ(decoded.status, 0) << decoded.out;
    expect_stamp(decoded, DateTime{7, 14, 2003, 15, 9, 27});
}

TEST(RoundTrip, LongestStoredNameIsCarried) {
    const std::string name(FileStamp::max_name_length, 'n');
    const Decoded decoded = decode(encode_mapped_text(bytes_of("abc"), settings_for(name)));
    ASSERT_EQ(decoded.status, 0) << decoded.out;
    EXPECT_EQ(decoded.name, name);
}

TEST(RoundTrip, RefusesWhatTheStampCannotCarry) {
    for (const std::string& name : {std::string(), std::string("a b"), std::string("a\tb"),
                                   std::string("a\x01"), std::string("dir/x"), std::string("d\\x"),
                                   std::string("c:x"), std::string("."), std::string(".."),
                                   std::string(FileStamp::max_name_length + 1, 'n')}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(encode_mapped_text(bytes_of("x"), settings_for(name)), std::invalid_argument);
    }
    EncodeSettings wide = settings_for();
    wide.stamp.date.year = 10000;
    EXPECT_THROW(encode_mapped_text(bytes_of("x"), wide), std::invalid_argument);
    EncodeSettings negative = settings_for();
    negative.stamp.date.second = -1;
    EXPECT_THROW(encode_mapped_text(bytes_of("x"), negative), std::invalid_argument);
}

TEST(RoundTrip, OddDatesStillScanBack) {
    // The in-memory encoder does not judge the calendar, so tests of the
    // decoder can make any stamp.
    EncodeSettings odd = settings_for();
    odd.stamp.date.month = 13;
    odd.stamp.date.day = 0;
    odd.stamp.date.year = 1979;
    const Decoded decoded = decode(encode_mapped_text(bytes_of("x"), odd));
    ASSERT_EQ(decoded.status, 0) << decoded.out;
    expect_stamp(decoded, DateTime{13, 0, 1979, 15, 9, 27});
}

}  // namespace
}  // namespace dezarple
