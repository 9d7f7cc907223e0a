// The two faces against each other: dezarple and zarple -d (with -dc, -t
// and --keep-partial) on the same good and damaged files, each in a fresh
// directory. Their words differ by design; what must not is whether a file
// passes, the line that fails, and the name, bytes and date of what is
// restored or kept.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "process.hpp"

namespace dezarple::testing {
namespace {

namespace fs = std::filesystem;

struct Left {
    std::string bytes;
    long long mtime = 0;
    bool operator==(const Left&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Left& left) {
    return out << left.bytes.size() << " bytes, mtime " << left.mtime;
}

// The files a run left beside its input, by name.
std::map<std::string, Left> left_beside(const TempDir& dir) {
    std::map<std::string, Left> left;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        if (name == "IN.ASC") continue;
        struct stat info {};
        if (::lstat(entry.path().c_str(), &info) != 0) {
            ADD_FAILURE() << "cannot stat " << entry.path();
            continue;
        }
        Left one;
        one.mtime = static_cast<long long>(info.st_mtim.tv_sec);
        if (S_ISREG(info.st_mode)) one.bytes = read_file(entry.path());
        left[name] = one;
    }
    return left;
}

struct Run {
    ProcessResult result;
    std::map<std::string, Left> left;
};

Run run_in_fresh_directory(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& input, long file_size_limit = -1) {
    TempDir dir;
    write_file(dir / "IN.ASC", input);
    ProcessOptions options;
    options.directory = dir.path();
    options.file_size_limit = file_size_limit;
    options.timeout_seconds = 60;
    Run run;
    run.result = run_process(program, arguments, options);
    run.left = left_beside(dir);
    return run;
}

// The line a failure names: dezarple's "in line #N", zarple's ": line N:".
std::optional<long long> failed_line(const std::string& text) {
    std::smatch match;
    if (std::regex_search(text, match, std::regex("line #([0-9]+)")) ||
        std::regex_search(text, match, std::regex("(?:: |\\()line ([0-9]+):"))) {
        return std::stoll(match[1].str());
    }
    return std::nullopt;
}

// Compares the faces on one input; `label` says which. With a file size
// limit the restored file cannot be written whole.
void expect_faces_agree(const std::string& label, const std::string& input, long file_size_limit = -1) {
    SCOPED_TRACE(label);
    const Run classic = run_in_fresh_directory(DEZARPLE_PROGRAM, {"in"}, input, file_size_limit);
    const Run decoded = run_in_fresh_directory(ZARPLE_PROGRAM, {"-d", "IN.ASC"}, input, file_size_limit);
    const bool passed = classic.result.status == 0;
    // A restored file that cannot be dated is 255 there and a warning here.
    if (classic.result.status == 255) {
        EXPECT_EQ(decoded.result.status, 2);
    } else {
        ASSERT_EQ(decoded.result.status == 0, passed) << classic.result.out << decoded.result.err;
    }
    if (classic.result.status == 255) return;
    if (passed) {
        EXPECT_EQ(decoded.left, classic.left);
        const Run to_stdout = run_in_fresh_directory(ZARPLE_PROGRAM, {"-dc", "IN.ASC"}, input);
        EXPECT_EQ(to_stdout.result.status, 0);
        ASSERT_EQ(classic.left.size(), 1U);
        EXPECT_TRUE(to_stdout.result.out == classic.left.begin()->second.bytes)
            << to_stdout.result.out.size() << " bytes on standard output";
        EXPECT_TRUE(to_stdout.left.empty());
    } else {
        EXPECT_TRUE(decoded.left.empty()) << "zarple -d put something in place on a failure";
        // Where the title is not taken to be line 1, an input whose first
        // lines begin no text has none to name a line of.
        if (decoded.result.err.find(": no mapped text found\n") != std::string::npos) {
            EXPECT_LE(failed_line(classic.result.out).value_or(0), 2) << classic.result.out << decoded.result.err;
        } else {
            EXPECT_EQ(failed_line(decoded.result.err), failed_line(classic.result.out))
                << classic.result.out << decoded.result.err;
        }
        const Run partial =
            run_in_fresh_directory(ZARPLE_PROGRAM, {"-d", "--keep-partial", "IN.ASC"}, input, file_size_limit);
        EXPECT_EQ(partial.result.status, decoded.result.status);
        // What each keeps is the bytes decoded so far; its time is the run's own.
        ASSERT_EQ(partial.left.size(), classic.left.size());
        for (auto kept = partial.left.begin(), old = classic.left.begin(); kept != partial.left.end(); ++kept, ++old) {
            EXPECT_EQ(kept->first, old->first);
            EXPECT_TRUE(kept->second.bytes == old->second.bytes)
                << kept->second.bytes.size() << " bytes kept, where dezarple keeps " << old->second.bytes.size();
        }
    }
    if (file_size_limit >= 0) return;  // the input alone decides what -t says
    const Run tested = run_in_fresh_directory(ZARPLE_PROGRAM, {"-t", "IN.ASC"}, input);
    EXPECT_EQ(tested.result.status == 0, passed) << tested.result.err;
    EXPECT_TRUE(tested.left.empty());
}

std::string mapped(const std::string& source, bool eight_bit, const std::string& name) {
    TempDir dir;
    write_file(dir / "source", source);
    ProcessOptions options;
    options.directory = dir.path();
    std::vector<std::string> arguments{"-c", "--name=" + name, "--date=06/15/2020 12:34:57"};
    if (eight_bit) arguments.push_back("--8bit");
    arguments.push_back("source");
    const ProcessResult made = run_process(ZARPLE_PROGRAM, arguments, options);
    EXPECT_EQ(made.status, 0) << made.err;
    return made.out;
}

// Where each line of `file` starts.
std::vector<std::size_t> line_starts(const std::string& file) {
    std::vector<std::size_t> starts{0};
    for (std::size_t i = 0; i < file.size(); ++i) {
        if (file[i] == '\n' && i + 1 < file.size()) starts.push_back(i + 1);
    }
    return starts;
}

// A bounded, seeded set of damaged copies of `file`: a byte changed in the
// stamp, the map lines, the check fields and the payloads; cuts; an end of
// input byte; CR LF line ends; two lines made one.
std::vector<std::pair<std::string, std::string>> damaged(const std::string& file, unsigned seed) {
    std::mt19937 random(seed);
    const auto pick = [&](std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(random() % n); };
    const std::vector<std::size_t> starts = line_starts(file);
    const auto line_length = [&](std::size_t line) {
        const std::size_t end = line + 1 < starts.size() ? starts[line + 1] - 1 : file.size();
        return end - starts[line];
    };
    std::vector<std::pair<std::string, std::string>> copies;
    const auto changed = [&](const std::string& what, std::size_t at, char to) {
        if (at >= file.size()) return;
        std::string copy = file;
        copy[at] = to;
        copies.emplace_back(what + " at " + std::to_string(at), copy);
    };
    const std::string digits = "0123456789ABCDEFabcdef G/:";
    for (int round = 0; round < 4; ++round) {
        if (starts.size() > 1) changed("stamp", starts[1] + pick(line_length(1)), digits[pick(digits.size())]);
        if (starts.size() > 9) {
            const std::size_t line = 2 + pick(7);
            changed("map line", starts[line] + pick(line_length(line)), digits[pick(digits.size())]);
        }
        if (starts.size() > 10) {
            const std::size_t line = 9 + pick(starts.size() - 9);
            if (line_length(line) > 4) {
                changed("data line", starts[line] + 4 + pick(line_length(line) - 4), static_cast<char>(1 + pick(255)));
                changed("check field", starts[line] + pick(4), digits[pick(16)]);
            }
        }
    }
    for (int cut = 0; cut < 6; ++cut) {
        const std::size_t at = pick(file.size());
        copies.emplace_back("cut at " + std::to_string(at), file.substr(0, at));
    }
    const std::size_t stop = pick(file.size());
    copies.emplace_back("0x1A at " + std::to_string(stop), file.substr(0, stop) + '\x1a' + file.substr(stop));
    std::string crlf;
    for (const char c : file) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    copies.emplace_back("CR LF", crlf);
    if (starts.size() > 11) {
        const std::size_t join = starts[10 + pick(starts.size() - 11)] - 1;
        copies.emplace_back("lines joined at " + std::to_string(join), file.substr(0, join) + file.substr(join + 1));
    }
    return copies;
}

TEST(Faces, RestoreAndFailAlikeOnGoodAndDamagedFiles) {
    std::mt19937 random(20261223);
    std::string random_bytes;
    for (int i = 0; i < 3000; ++i) random_bytes += static_cast<char>(random() & 0xFF);
    std::string all_bytes;
    for (int i = 0; i < 256; ++i) all_bytes += static_cast<char>(i);
    const std::string text = "Lines of text,\r\nwith CR LF, a 0x1A \x1a, and a tab\tin them.\n";
    std::vector<std::pair<std::string, std::string>> files = {
        {"random, 8-bit", mapped(random_bytes, true, "random.bin")},
        {"random, 7-bit", mapped(random_bytes, false, "random.bin")},
        {"all bytes, 8-bit", mapped(all_bytes + all_bytes, true, "all.bin")},
        {"all bytes, 7-bit", mapped(all_bytes, false, "all.bin")},
        {"text", mapped(text, false, "text.txt")},
        {"empty", mapped("", false, "empty")},
    };
    for (const char* fixture : {"hello.ASC", "bytes.ASC", "accents.ASC"}) {
        files.emplace_back(fixture, read_file(fs::path(DEZARPLE_SOURCE_DIR) / "tests/zarple/fixtures" / fixture));
    }
    unsigned seed = 1;
    for (const auto& [label, file] : files) {
        expect_faces_agree(label, file);
        for (const auto& [what, copy] : damaged(file, seed++)) expect_faces_agree(label + ", " + what, copy);
    }
}

TEST(Faces, TakeTheSameLeafOfAStoredName) {
    const std::string file = mapped("bytes\n", false, "plain.bin");
    const std::size_t name_at = file.find("plain.bin");
    ASSERT_NE(name_at, std::string::npos);
    for (const std::string name : {"../up.bin", "/tmp/abs.bin", "C:x.bin", "c:\\dir\\x.bin", "a/b/c.bin", ".", "..",
                                   "a/..", "dir/", "C:", "x\x01y", "n\xe9\xff.bin"}) {
        expect_faces_agree("stored as " + name, file.substr(0, name_at) + name + file.substr(name_at + 9));
    }
}

// A write that fails keeps what could be written, wherever it fails: while
// the lines are decoded, at the last write, or at the last write after a
// line that failed.
TEST(Faces, KeepWhatCouldBeWrittenWhenTheFileCannotBeWrittenWhole) {
    std::mt19937 random(7);
    std::string small;
    for (int i = 0; i < 3000; ++i) small += static_cast<char>(random() & 0xFF);
    std::string large = small;
    while (large.size() < 300'000) large += static_cast<char>(random() & 0xFF);
    const std::string small_file = mapped(small, true, "out.bin");
    const std::string large_file = mapped(large, true, "out.bin");
    // Line 100 damaged: its bytes and those before it are still buffered.
    std::string damaged_file = large_file;
    damaged_file[line_starts(damaged_file).at(99) + 5] ^= 1;
    for (const long limit : {0L, 1000L, 2999L}) {
        expect_faces_agree("all in the last write, limit " + std::to_string(limit), small_file, limit);
        expect_faces_agree("a line failed first, limit " + std::to_string(limit), damaged_file, limit);
    }
    expect_faces_agree("while decoding", large_file, 100'000);
}

}  // namespace
}  // namespace dezarple::testing
