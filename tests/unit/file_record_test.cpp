// The title's record: its text, what reads as one and what does not, and
// CRC-32s of pieces joined in order.
#include <gtest/gtest.h>

#include <zlib.h>

#include <initializer_list>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "format/crc32.hpp"
#include "format/file_record.hpp"
#include "format/portable_crc32.hpp"

namespace dezarple {
namespace {

TEST(FileRecord, TitleReadsBackAndFitsALineWithAnySize) {
    for (const std::uint64_t size : {std::uint64_t{0}, std::uint64_t{35149}, std::numeric_limits<std::uint64_t>::max()}) {
        const FileRecord record{{size, 0x5A6B7C8Du}, 0x0102ABCDu};
        const std::string title = record_title(record);
        EXPECT_LE(title.size(), 76u) << title;
        const TitleRecord read = read_title_record(title);
        ASSERT_EQ(read.kind, TitleRecord::Kind::found) << title;
        EXPECT_EQ(read.record.sum, record.sum);
        EXPECT_EQ(read.record.stamp, record.stamp);
        // As a line is read: its line end, and a CR before it, are no part of it.
        EXPECT_EQ(read_title_record(title + "\r\n").kind, TitleRecord::Kind::found);
    }
    EXPECT_EQ(record_title({{35149, 0x5A6B7C8Du}, 0x1A2B3C4Du}),
              "ZARPLE mapped text {size=35149 crc32=5A6B7C8D stamp=1A2B3C4D}");
}

TEST(FileRecord, TheUtf8MarkEndsTheRecordAndTheTextGivesWayWhereTheLineIsFull) {
    struct Case {
        std::uint64_t size;
        bool utf8;
        const char* title;
    };
    const std::vector<Case> cases = {
        {35149, false, "ZARPLE mapped text {size=35149 crc32=5A6B7C8D stamp=1A2B3C4D}"},
        {35149, true, "ZARPLE mapped text {size=35149 crc32=5A6B7C8D stamp=1A2B3C4D name=UTF-8}"},
        // The longest size that leaves the readable text its room, and the next.
        {999'999'999'999, true, "ZARPLE mapped text {size=999999999999 crc32=5A6B7C8D stamp=1A2B3C4D name=UTF-8}"},
        {1'000'000'000'000, true, "ZARPLE {size=1000000000000 crc32=5A6B7C8D stamp=1A2B3C4D name=UTF-8}"},
        {std::numeric_limits<std::uint64_t>::max(), true,
         "ZARPLE {size=18446744073709551615 crc32=5A6B7C8D stamp=1A2B3C4D name=UTF-8}"},
        {std::numeric_limits<std::uint64_t>::max(), false,
         "ZARPLE mapped text {size=18446744073709551615 crc32=5A6B7C8D stamp=1A2B3C4D}"},
    };
    for (const Case& c : cases) {
        const std::string title = record_title({{c.size, 0x5A6B7C8Du}, 0x1A2B3C4Du, c.utf8});
        EXPECT_EQ(title, c.title);
        EXPECT_LE(title.size(), 79u) << title;
        const TitleRecord read = read_title_record(title);
        ASSERT_EQ(read.kind, TitleRecord::Kind::found) << title;
        EXPECT_EQ(read.record.sum.size, c.size);
        EXPECT_EQ(read.record.utf8_name, c.utf8) << title;
    }
}

TEST(FileRecord, OnlyNameEqualsUtf8MarksTheName) {
    struct Case {
        const char* title;
        TitleRecord::Kind kind;
        bool utf8;
    };
    using Kind = TitleRecord::Kind;
    const std::vector<Case> cases = {
        // zarple 1.1's record, and other encoders' titles: code page 437.
        {"ZARPLE mapped text {size=1 crc32=00000000 stamp=00000000}", Kind::found, false},
        {"Mapped text written by ZARPLE; name=UTF-8", Kind::none, false},
        {"t {size=1 crc32=00000000 stamp=00000000 name=UTF-8}", Kind::found, true},
        {"{size=1 name=UTF-8 crc32=00000000 stamp=00000000 x=y}", Kind::found, true},
        // An encoding this reader does not know, or a case it does not take.
        {"t {size=1 crc32=00000000 stamp=00000000 name=KOI8-R}", Kind::found, false},
        {"t {size=1 crc32=00000000 stamp=00000000 name=utf-8}", Kind::found, false},
        {"t {size=1 crc32=00000000 stamp=00000000 utf8=UTF-8}", Kind::found, false},
        {"t {size=1 crc32=00000000 stamp=00000000 name=}", Kind::damaged, false},
        {"t {size=1 crc32=00000000 stamp=00000000 name=UTF-8 name=UTF-8}", Kind::damaged, false},
    };
    for (const Case& c : cases) {
        const TitleRecord read = read_title_record(c.title);
        EXPECT_EQ(read.kind, c.kind) << c.title;
        EXPECT_EQ(read.record.utf8_name, c.utf8) << c.title;
    }
}

TEST(FileRecord, WhatTheTitlesSay) {
    using Kind = TitleRecord::Kind;
    struct Case {
        const char* title;
        Kind kind;
    };
    const std::vector<Case> cases = {
        // Other encoders' titles, and zarple 1.0's.
        {"Mapped text written by ZARPLE; DEZARPLE restores the file", Kind::none},
        {"", Kind::none},
        {"size=1 crc32=00000000", Kind::none},
        // The readable text may give way to further fields, and unknown keys pass.
        {"{size=1 crc32=00000000 stamp=00000000}", Kind::found},
        {"any text {size=1 crc32=00000000 stamp=00000000 utf8=yes}", Kind::found},
        {"any text {size=1 stamp=00000000 crc32=00000000}", Kind::found},
        // Damaged: a digit, a blank, a brace, a field lost or twice.
        {"t {size=1 crc32=0000000 stamp=00000000}", Kind::damaged},
        {"t {size=1 crc32=0000000g stamp=00000000}", Kind::damaged},
        {"t {size=1 crc32=0000000a stamp=00000000}", Kind::damaged},
        {"t {size=01 crc32=00000000 stamp=00000000}", Kind::damaged},
        {"t {size=18446744073709551616 crc32=00000000 stamp=00000000}", Kind::damaged},
        {"t {size= crc32=00000000 stamp=00000000}", Kind::damaged},
        {"t {size=1  crc32=00000000 stamp=00000000}", Kind::damaged},
        {"t {size=1 crc32=00000000 stamp=00000000", Kind::damaged},
        {"t {size=1 crc32=00000000 stamp=00000000} \t", Kind::found},
        {"t{size=1 crc32=00000000 stamp=00000000}", Kind::damaged},
        {"t {size=1 crc32=00000000}", Kind::damaged},
        {"t {size=1 size=1 crc32=00000000 stamp=00000000}", Kind::damaged},
        {"t {size=1 crc32=00000000 stamp=00000000 x}", Kind::damaged},
    };
    for (const Case& c : cases) EXPECT_EQ(read_title_record(c.title).kind, c.kind) << c.title;
}

TEST(FileRecord, ChecksOfTheStampAndTheBytes) {
    FileStamp stamp;
    stamp.date = {7, 14, 2003, 15, 9, 27};
    stamp.name = "notes.txt";
    const std::string text = "07/14/2003 15:09:27 notes.txt";
    EXPECT_EQ(stamp_check(stamp), crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
    FileRecord record{{3, 0}, stamp_check(stamp)};
    const std::string abc = "abc";
    record.sum.crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(abc.data()), 3));
    const TitleRecord title{TitleRecord::Kind::found, record};
    EXPECT_FALSE(record_failure(title, stamp, record.sum, 12));
    EXPECT_FALSE(record_failure({}, stamp, {}, 12)) << "no record, nothing to fail";

    const auto kind_of = [&](const TitleRecord& t, const FileStamp& s, const WholeFileSum& found) {
        const auto failure = record_failure(t, s, found, 12);
        return failure ? failure->kind : FailureKind::input_read_failed;
    };
    const auto failure = record_failure(title, stamp, {1, record.sum.crc}, 12);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, FailureKind::record_bytes_missing);
    EXPECT_EQ(failure->bytes, 2u);
    EXPECT_EQ(failure->line, 12);
    EXPECT_EQ(record_failure(title, stamp, {10, record.sum.crc}, 12)->bytes, 7u);
    EXPECT_EQ(kind_of(title, stamp, {10, record.sum.crc}), FailureKind::record_bytes_over);
    EXPECT_EQ(kind_of(title, stamp, {3, record.sum.crc ^ 1}), FailureKind::record_crc_failed);
    FileStamp renamed = stamp;
    renamed.name = "notes.txu";
    EXPECT_EQ(kind_of(title, renamed, record.sum), FailureKind::record_stamp_failed);
    EXPECT_EQ(record_failure(title, renamed, record.sum, 12)->line, 2);
    EXPECT_EQ(kind_of({TitleRecord::Kind::damaged, {}}, stamp, record.sum), FailureKind::record_damaged);
}

TEST(FileRecord, PiecesJoinedInOrderGiveTheWholeCrc) {
    std::vector<unsigned char> bytes(100'000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7919 >> 5);
    const auto whole = static_cast<std::uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, std::size_t{99'999}}) {
        WholeFileSum sum;
        WholeFileSum sum_by_carry;
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            const auto part_bytes = std::span<const unsigned char>(bytes).subspan(at, std::min(piece, bytes.size() - at));
            WholeFileSum part;
            part.add(part_bytes);
            sum.add(part);
            sum_by_carry.add(JoinableSum(part_bytes));
        }
        EXPECT_EQ(sum, (WholeFileSum{bytes.size(), whole})) << "pieces of " << piece;
        EXPECT_EQ(sum_by_carry, (WholeFileSum{bytes.size(), whole})) << "pieces of " << piece << ", carried";
    }
    // Against zlib's own join, up to lengths past what its type holds on
    // some systems, where its type is wide.
    for (const std::uint64_t length : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{3}, std::uint64_t{1000},
                                       std::uint64_t{65'537}, (std::uint64_t{1} << 30) + 1,
                                       (std::uint64_t{5} << 31) + 3, (std::uint64_t{1} << 40) + 12345}) {
        if (sizeof(z_off_t) < 8 && length > (std::uint64_t{1} << 31) - 1) continue;
        EXPECT_EQ(crc32_joined(0x12345678u, 0x9ABCDEF0u, length),
                  crc32_combine(0x12345678u, 0x9ABCDEF0u, static_cast<z_off_t>(length)))
            << length;
    }
}

// Folding, narrow and wide, gives zlib's sums at every length around its
// blocks, lanes and the 16 bytes a lane takes, at any alignment, carried on
// from any CRC.
TEST(FileRecord, FoldingGivesZlibsCrc) {
    std::vector<unsigned char> bytes(5000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 2654435761u >> 11);
    for (const Crc32Way way : {Crc32Way::folding, Crc32Way::wide_folding}) {
        if (!crc32_runs(way)) {
            std::cout << "this processor cannot fold the " << (way == Crc32Way::folding ? "narrow" : "wide")
                      << " way\n";
            continue;
        }
        for (const std::size_t size :
             std::initializer_list<std::size_t>{0, 1, 15, 16, 31, 32, 33, 47, 48, 127, 128, 143, 144, 255, 256, 257, 271,
                                                  272, 273, 383, 384, 385, 1000, 4096, 4999}) {
            for (const std::size_t offset : std::initializer_list<std::size_t>{0, 1, 15}) {
                for (const std::uint32_t from : {0u, 1u, 0xFFFFFFFFu, 0xDEADBEEFu}) {
                    const std::span<const unsigned char> part(bytes.data() + offset,
                                                              std::min(size, bytes.size() - offset));
                    EXPECT_EQ(crc32_of(from, part, way), crc32(from, part.data(), static_cast<uInt>(part.size())))
                        << size << " bytes at " << offset << " from " << from << ", way " << static_cast<int>(way);
                }
            }
        }
    }
}

// The page's own CRC-32 gives zlib's sums.
TEST(FileRecord, ThePagesCrcIsZlibs) {
    std::vector<unsigned char> bytes(70'000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 2654435761u >> 13);
    // Whole groups of eight, and tails of each length, from each offset.
    for (const std::size_t from : {std::size_t{0}, std::size_t{3}}) {
        for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{7}, std::size_t{8},
                                       std::size_t{9}, std::size_t{15}, std::size_t{4096}, bytes.size() - from}) {
            const std::span<const unsigned char> part(bytes.data() + from, size);
            EXPECT_EQ(portable::crc32_of(0, part), crc32(0, part.data(), static_cast<uInt>(size))) << size;
            EXPECT_EQ(portable::crc32_of(0xDEADBEEF, part), crc32(0xDEADBEEF, part.data(), static_cast<uInt>(size)))
                << size;
        }
    }
}

}  // namespace
}  // namespace dezarple
