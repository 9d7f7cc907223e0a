// The encoder's command line, its dates and its names.
#include <gtest/gtest.h>

#include <vector>

#include "encode/encode_settings.hpp"
#include "zarple/options.hpp"

namespace dezarple {
namespace {

ParsedOptions parse(std::vector<std::string_view> arguments) {
    return parse_zarple_options(arguments);
}

TEST(ZarpleOptions, Accepted) {
    struct Case {
        std::vector<std::string_view> arguments;
        std::string source, output, name;
    };
    const std::vector<Case> cases = {
        {{"a.bin"}, "a.bin", "", ""},
        {{"-o", "x.asc", "a.bin"}, "a.bin", "x.asc", ""},
        {{"a.bin", "-ox.asc"}, "a.bin", "x.asc", ""},
        {{"--output=x.asc", "a.bin"}, "a.bin", "x.asc", ""},
        {{"--output", "-", "a.bin"}, "a.bin", "-", ""},
        {{"--name", "N.BIN", "a.bin"}, "a.bin", "", "N.BIN"},
        {{"--name=N.BIN", "-"}, "-", "", "N.BIN"},
        {{"--", "-o"}, "-o", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        const ParsedOptions parsed = parse(c.arguments);
        ASSERT_TRUE(parsed.options) << parsed.error;
        EXPECT_EQ(parsed.options->files, std::vector<std::string>{c.source});
        EXPECT_EQ(parsed.options->output.value_or(parsed.options->to_stdout ? "-" : ""), c.output);
        EXPECT_EQ(parsed.options->stored_name.value_or(""), c.name);
        EXPECT_FALSE(parsed.options->help);
    }
    EXPECT_TRUE(parse({"--help"}).options->help);
    EXPECT_TRUE(parse({"a", "b", "-h"}).options->help);
}

// The switches as users type them: alone, bundled, long, and the files
// that follow them, or standard input when none does.
TEST(ZarpleOptions, SwitchesBundledAndLong) {
    struct Case {
        std::vector<std::string_view> arguments;
        ZarpleMode mode;
        std::vector<std::string> files;
        bool to_stdout, force, quiet, verbose;
        std::string directory;
    };
    const std::vector<Case> cases = {
        {{}, ZarpleMode::map, {"-"}, false, false, false, false, ""},
        {{"a", "b"}, ZarpleMode::map, {"a", "b"}, false, false, false, false, ""},
        {{"-d", "a"}, ZarpleMode::decode, {"a"}, false, false, false, false, ""},
        {{"--decode", "-"}, ZarpleMode::decode, {"-"}, false, false, false, false, ""},
        {{"-dc", "a"}, ZarpleMode::decode, {"a"}, true, false, false, false, ""},
        {{"-dt", "a"}, ZarpleMode::test, {"a"}, false, false, false, false, ""},
        {{"-td", "a"}, ZarpleMode::test, {"a"}, false, false, false, false, ""},
        {{"-l", "-d", "a"}, ZarpleMode::list, {"a"}, false, false, false, false, ""},
        {{"--test", "--list"}, ZarpleMode::list, {"-"}, false, false, false, false, ""},
        {{"-dfqC", "out", "a"}, ZarpleMode::decode, {"a"}, false, true, true, false, "out"},
        {{"-dCout", "a"}, ZarpleMode::decode, {"a"}, false, false, false, false, "out"},
        {{"--directory=out", "-v", "a"}, ZarpleMode::map, {"a"}, false, false, false, true, "out"},
        {{"-q", "-v", "--stdout", "--force", "a"}, ZarpleMode::map, {"a"}, true, true, false, true, ""},
        {{"-d", "--", "-c", "-"}, ZarpleMode::decode, {"-c", "-"}, false, false, false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments.front());
        const ParsedOptions parsed = parse(c.arguments);
        ASSERT_TRUE(parsed.options) << parsed.error;
        const ZarpleOptions& o = *parsed.options;
        EXPECT_EQ(o.mode, c.mode);
        EXPECT_EQ(o.files, c.files);
        EXPECT_EQ(o.to_stdout, c.to_stdout);
        EXPECT_EQ(o.force, c.force);
        EXPECT_EQ(o.quiet, c.quiet);
        EXPECT_EQ(o.verbose, c.verbose);
        EXPECT_EQ(o.directory.value_or(""), c.directory);
    }
    const ParsedOptions salvage = parse({"-d", "--salvage", "--keep-partial", "--8bit", "a"});
    ASSERT_TRUE(salvage.options) << salvage.error;
    EXPECT_TRUE(salvage.options->salvage && salvage.options->keep_partial && salvage.options->eight_bit);
    EXPECT_TRUE(parse({"-V"}).options->version);
}

// -T as xz and zstd take it: a count, 0 for as many as the processors allow.
TEST(ZarpleOptions, ThreadCounts) {
    const std::vector<std::pair<std::vector<std::string_view>, unsigned>> cases = {
        {{"a"}, 0u}, {{"-T", "1", "a"}, 1u}, {{"-T0", "a"}, 0u}, {{"-dT4", "a"}, 4u}, {{"--threads=8", "a"}, 8u},
        {{"--threads", "2", "-T3", "a"}, 3u},
    };
    for (const auto& [arguments, threads] : cases) {
        const ParsedOptions parsed = parse(arguments);
        ASSERT_TRUE(parsed.options) << parsed.error;
        EXPECT_EQ(parsed.options->threads, threads) << arguments.size();
        EXPECT_EQ(parsed.options->files, std::vector<std::string>{"a"});
    }
}

// --vector names a level of the restore's kernels; without it, none is forced.
TEST(ZarpleOptions, VectorLevels) {
    const std::vector<std::pair<std::vector<std::string_view>, std::optional<SimdLevel>>> cases = {
        {{"-d", "a"}, std::nullopt},
        {{"-d", "--vector=portable", "a"}, SimdLevel::portable},
        {{"-t", "--vector", "sse2", "a"}, SimdLevel::sse2},
        {{"-l", "--vector=avx2", "a"}, SimdLevel::avx2},
        {{"--vector=avx2", "-d", "--vector=portable", "a"}, SimdLevel::portable},
    };
    for (const auto& [arguments, level] : cases) {
        const ParsedOptions parsed = parse(arguments);
        ASSERT_TRUE(parsed.options) << parsed.error;
        EXPECT_EQ(parsed.options->vector, level) << arguments[1];
    }
}

TEST(ZarpleOptions, Refused) {
    const std::vector<std::pair<std::vector<std::string_view>, std::string>> cases = {
        {{"-o", "x", "a", "b"}, "-o names the output of one FILE only"},
        {{"-o"}, "-o needs a value"},
        {{"-dC"}, "-C needs a value"},
        {{"a", "--name"}, "--name needs a value"},
        {{"-o", "", "a"}, "the output name is empty"},
        {{"-c", "-o", "x", "a"}, "-o and -c both name the output"},
        {{"-o", "x", "-C", "d", "a"}, "-o and -C both name where the output goes"},
        {{"--salvage", "a"}, "--salvage goes with -d"},
        {{"-t", "--keep-partial", "a"}, "--keep-partial goes with -d"},
        {{"-d", "--name", "x", "a"}, "--name and --date go with mapping, not with -d, -t or -l"},
        {{"--name", "x", "a", "b"}, "--name names one FILE only"},
        {{"--verbose=1", "a"}, "--verbose takes no value"},
        {{"-dx", "a"}, "unknown option -x"},
        {{"--verb", "a"}, "unknown option --verb"},
        {{"--names=x", "a"}, "unknown option --names=x"},
        {{"--date", "1/2/3", "a"},
         "--date needs a date and time \"MM/DD/YYYY HH:MM:SS\" in the years 1980 to 2107, not \"1/2/3\""},
        {{"-T", "x", "a"}, "-T needs a count of threads, not \"x\""},
        {{"--threads=", "a"}, "-T needs a count of threads, not \"\""},
        {{"-T2x", "a"}, "-T needs a count of threads, not \"2x\""},
        {{"-T", "-1", "a"}, "-T needs a count of threads, not \"-1\""},
        {{"-T"}, "-T needs a value"},
        {{"-d", "--vector=AVX2", "a"}, "--vector needs a level, portable, sse2 or avx2, not \"AVX2\""},
        {{"-d", "--vector=", "a"}, "--vector needs a level, portable, sse2 or avx2, not \"\""},
        {{"-d", "--vector"}, "--vector needs a value"},
        {{"--vector=sse2", "a"}, "--vector goes with -d, -t or -l"},
    };
    for (const auto& [arguments, error] : cases) {
        const ParsedOptions parsed = parse(arguments);
        EXPECT_FALSE(parsed.options);
        EXPECT_EQ(parsed.error, error);
    }
}

TEST(ZarpleOptions, Dates) {
    const auto date = parse_stamp_date("02/29/2000 23:59:58");
    ASSERT_TRUE(date);
    EXPECT_EQ(date->month, 2);
    EXPECT_EQ(date->day, 29);
    EXPECT_EQ(date->year, 2000);
    EXPECT_EQ(date->hour, 23);
    EXPECT_EQ(date->minute, 59);
    EXPECT_EQ(date->second, 58);
    for (const std::string_view good : {"1/1/1980 0:00:00", "12/31/2107 23:59:59", "02/29/2004 01:02:03"}) {
        EXPECT_TRUE(parse_stamp_date(good)) << good;
    }
    for (const std::string_view bad :
         {"", "12/31/1979 23:59:59", "01/01/2108 00:00:00", "02/29/1900 00:00:00", "02/30/2000 00:00:00",
          "13/01/2000 00:00:00", "00/01/2000 00:00:00", "01/00/2000 00:00:00", "01/01/2000 24:00:00",
          "01/01/2000 00:60:00", "01/01/2000 00:00:60", "01/01/00 00:00:00", "01/01/2000  00:00:00",
          "01/01/2000 00:00:00 ", "01-01-2000 00:00:00", "001/01/2000 00:00:00", "01/01/2000 0:0:0"}) {
        EXPECT_FALSE(parse_stamp_date(bad)) << bad;
    }
}

TEST(ZarpleOptions, OutputNames) {
    const std::vector<std::pair<std::string_view, std::string>> cases = {
        {"FILE.BIN", "FILE.ASC"}, {"report", "report.ASC"},  {"a.tar.gz", "a.tar.ASC"},
        {".profile", ".profile.ASC"}, {"x.", "x.ASC"},       {"FILE.ASC", "FILE.ASC"},
    };
    for (const auto& [name, output] : cases) EXPECT_EQ(mapped_text_name(name), output) << name;
    EXPECT_EQ(base_name("dir/sub/FILE.BIN"), "FILE.BIN");
    EXPECT_EQ(base_name("FILE.BIN"), "FILE.BIN");
    EXPECT_EQ(base_name("/x"), "x");
}

TEST(StoredName, WhatTheDecoderCanCarry) {
    for (const std::string& name : {std::string("OUT.BIN"), std::string("a"), std::string("-"),
                                   std::string("caf\xc3\xa9.txt"), std::string(143, 'n'),
                                   std::string("...")}) {
        EXPECT_FALSE(stored_name_refusal(name)) << name;
    }
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"", "the stored name is empty"},
        {std::string(144, 'n'), "the stored name is longer than 143 bytes"},
        {"a b", "the stored name holds white space"},
        {"a\vb", "the stored name holds white space"},
        {"a\x1b", "the stored name holds a control character"},
        {"a\x7f", "the stored name holds a control character"},
        {"dir/a", "the stored name holds a directory separator"},
        {"dir\\a", "the stored name holds a directory separator"},
        {"c:a", "the stored name starts with a drive"},
        {".", "the stored name is \".\" or \"..\""},
        {"..", "the stored name is \".\" or \"..\""},
        // Of several faults, the first byte at fault is named, then a drive.
        {"a\x01 b", "the stored name holds a control character"},
        {"a \x01", "the stored name holds white space"},
        {"\x01/a", "the stored name holds a control character"},
        {"/\x01", "the stored name holds a directory separator"},
        {"c:\x01", "the stored name holds a control character"},
        {"c:.", "the stored name starts with a drive"},
    };
    for (const auto& [name, reason] : refused) EXPECT_EQ(stored_name_refusal(name), reason) << name;
}

}  // namespace
}  // namespace dezarple
