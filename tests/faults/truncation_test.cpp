// A small valid file cut after every byte, run through the built program:
// each cut gives a defined status and the report of the line where it
// falls, worked out here from the file's own lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <thread>

#include "fault_support.hpp"
#include "mapped_text_builder.hpp"

namespace dezarple::testing {
namespace {

struct Line {
    std::string text;  // without its line end
    std::string end;   // "\n" or "\r\n"
};

struct Expectation {
    int status = 1;
    std::string out;                     // after the start-up text and "Opening IN.ASC\n"
    std::optional<std::string> restored;  // the restored file, when one is created
};

const ByteMap code = simple_map();
const unsigned char E = simple_escape;
constexpr std::size_t name_start = 20;  // in "01/02/2000 03:04:06 OUT.BIN"

std::vector<Line> lines_of(const std::string& file, const std::string& end) {
    std::vector<Line> lines;
    for (std::size_t start = 0; start < file.size();) {
        const std::size_t lf = file.find('\n', start);
        lines.push_back({file.substr(start, lf - start), end});
        start = lf + 1;
    }
    return lines;
}

unsigned hex_value(std::string_view digits) {
    unsigned value = 0;
    for (const char c : digits) {
        value = value * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return value;
}

std::string report(std::string_view what, std::size_t line, std::string_view text = {}) {
    return std::string(what) + " in line #" + std::to_string(line) + "\n" + std::string(text);
}

// The check of a map line that holds `content`: a report, or nothing when it passes.
std::optional<std::string> map_line_fault(std::string_view content, std::size_t line) {
    unsigned check = hex_value(content.substr(0, 4));
    for (std::size_t at = 4; at < content.size(); at += 2) {
        const std::string_view pair = content.substr(at, 2);
        // A CR left by a cut between CR and LF is white space, and no digit follows it.
        if (pair[0] == '\r') return report("Bad map entry", line, content);
        check -= hex_value(pair.substr(0, pair.find('\r')));
    }
    check &= 0xFFFF;
    if (check != 0) return report("Parity error (" + std::to_string(check) + ")", line, content);
    return std::nullopt;
}

// Decodes a data line that holds `content` onto `bytes`: a report, or nothing when it passes.
std::optional<std::string> data_line_fault(std::string_view content, std::size_t line, std::string& bytes) {
    unsigned check = hex_value(content.substr(0, 4));
    for (std::size_t at = 4; at < content.size(); ++at) {
        const auto c = static_cast<unsigned char>(content[at]);
        check -= c;
        if (c != E) {
            bytes += static_cast<char>(code[c]);
            continue;
        }
        if (at + 1 == content.size()) return report("Bad escape code", line, content);
        const auto d = static_cast<unsigned char>(content[++at]);
        check -= d;
        if (d != E && d < 0x20) return report("Bad escape code", line, content);
        bytes += static_cast<char>(code[d == E ? E : d - 0x20]);
    }
    check &= 0xFFFF;
    if (check != 0) return report("Parity error (" + std::to_string(check) + ")", line, content);
    return std::nullopt;
}

// What the program does with the first `cut` bytes of the file made of `lines`.
Expectation expect_cut(const std::vector<Line>& lines, std::size_t cut) {
    if (cut == 0) return {1, report("Unexpected end of file", 1), std::nullopt};
    std::size_t k = 0;  // index of the line the last kept byte belongs to
    std::size_t start = 0;
    while (start + lines[k].text.size() + lines[k].end.size() < cut) {
        start += lines[k].text.size() + lines[k].end.size();
        ++k;
    }
    const Line& line = lines[k];
    const std::size_t number = k + 1;
    const std::size_t kept = cut - start;
    const bool complete = kept == line.text.size() + line.end.size();
    // A partial line keeps what it has as content, a CR without its LF included.
    const std::string content = complete ? line.text : (line.text + line.end).substr(0, kept);
    const std::string writing = "Writing OUT.BIN\n";

    if (number == 1) return {1, report("Unexpected end of file", 2), std::nullopt};
    if (number == 2) {
        if (content.size() <= name_start) return {1, report("Unexpected end of file", 2), std::nullopt};
        std::string name = content.substr(name_start);
        if (!name.empty() && name.back() == '\r') name.pop_back();
        return {1, "Writing " + name + "\n" + report("Unexpected end of file", 3), std::nullopt};
    }
    if (number <= 9) {
        if (!complete) {
            if (const auto fault = map_line_fault(content, number)) return {1, writing + *fault, std::nullopt};
        }
        if (number < 9) return {1, writing + report("Unexpected end of file", number + 1), std::nullopt};
        return {0, writing, ""};
    }
    std::string bytes;
    for (std::size_t i = 9; i < k; ++i) data_line_fault(lines[i].text, i + 1, bytes);
    const auto fault = data_line_fault(content, number, bytes);
    if (fault) return {1, writing + *fault, bytes};
    return {0, writing, bytes};
}

std::string joined(const std::vector<Line>& lines) {
    std::string file;
    for (const auto& line : lines) file += line.text + line.end;
    return file;
}

// Runs every cut, a few at a time, its decoding shared as `way` says;
// returns what went wrong, one entry per cut.
std::vector<std::string> run_every_cut(const std::vector<Line>& lines, const Sharing& way) {
    const std::string file = joined(lines);
    std::vector<std::string> faults(file.size() + 1);
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        for (std::size_t cut; (cut = next++) <= file.size();) {
            const Expectation expected = expect_cut(lines, cut);
            TempDir dir;
            write_file(dir / "IN.ASC", file.substr(0, cut));
            const SharedResult got = run_program(way, dir.path(), {"in"});
            std::string& fault = faults[cut];
            if (const auto as_asked = decoded_as_asked(way, got.started); !as_asked) {
                fault += std::string(" ") + as_asked.message();
            }
            if (got.status != expected.status) fault += " status " + std::to_string(got.status);
            const std::string out = after_startup(got.out);
            if (out != "Opening IN.ASC\n" + expected.out) fault += " out [" + out + "]";
            if (!got.err.empty()) fault += " err [" + got.err + "]";
            Listing want{{"IN.ASC", describe_file_bytes(file.substr(0, cut))}};
            if (expected.restored) want["OUT.BIN"] = describe_file_bytes(*expected.restored);
            if (listing(dir.path()) != want) fault += " files not as expected";
            if (expected.status == 0 && modification_time(dir / "OUT.BIN") != test_stamp_utc) {
                fault += " not dated";
            }
            if (!fault.empty()) {
                fault = std::string(way.name) + ", cut after " + std::to_string(cut) + " bytes:" + fault +
                        "; expected status " +
                        std::to_string(expected.status) + " out [" + expected.out + "]";
            }
        }
    };
    std::vector<std::thread> workers(std::clamp(std::thread::hardware_concurrency(), 2u, 16u));
    for (auto& w : workers) w = std::thread(worker);
    for (auto& w : workers) w.join();
    std::erase(faults, "");
    return faults;
}

std::vector<Line> small_file(const std::string& end) {
    // Short data lines, with an escape pair, NUL, CR, LF, 0x1A and a high byte as data.
    std::string file = header();
    const std::string data("Cut \0 here ~ or \r\n there \x1a or \xff.", 33);
    for (const auto& payload : simple_payloads(data, 12)) {
        file += data_line(payload) + "\n";
    }
    return lines_of(file, end);
}

TEST(Truncation, EveryCutOfAFileWithLineFeedsReportsItsLine) {
    for (const Sharing& way : both_ways) {
        for (const auto& fault : run_every_cut(small_file("\n"), way)) ADD_FAILURE() << fault;
    }
}

TEST(Truncation, EveryCutOfAFileWithCrLfReportsItsLine) {
    for (const Sharing& way : both_ways) {
        for (const auto& fault : run_every_cut(small_file("\r\n"), way)) ADD_FAILURE() << fault;
    }
}

}  // namespace
}  // namespace dezarple::testing
