// The whole-file record through both programs: a text mapped by zarple,
// damaged as transport damages text, one damage a file, and what dezarple,
// zarple -t, -d, -d --salvage and -l make of each.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "process.hpp"
#include "zarple_check.hpp"

namespace dezarple {
namespace {

using namespace dezarple::testing;
using Lines = std::vector<std::string>;

ProcessResult run_in(const TempDir& dir, const char* program, const std::vector<std::string>& arguments) {
    ProcessOptions options;
    options.directory = dir.path();
    options.environment.push_back("TZ=UTC");
    return run_process(program, arguments, options);
}

Lines lines_of_text(const std::string& text) {
    Lines lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size() - 1) + 1;
        lines.push_back(text.substr(at, end - at));
        at = end;
    }
    return lines;
}

std::string text_of_lines(const Lines& lines) {
    std::string text;
    for (const std::string& line : lines) text += line;
    return text;
}

// Some 360 lines of text, mapped by zarple.
struct Mapped {
    std::string source;
    Lines lines;
};

Mapped mapped_text(bool with_record, const std::string& name = "g") {
    Mapped mapped;
    for (int i = 0; i < 600; ++i) mapped.source += name + " " + std::to_string(i) + " of a text sent by mail, a ~ and a {\n";
    TempDir dir;
    write_file(dir / (name + ".txt"), mapped.source);
    const ProcessResult made = run_in(dir, ZARPLE_PROGRAM, {"--date", "07/14/2003 15:09:27", name + ".txt"});
    EXPECT_EQ(made.status, 0) << made.err;
    std::string file = read_file(dir / (name + ".ASC"));
    if (!with_record) file = with_old_title(file);
    mapped.lines = lines_of_text(file);
    return mapped;
}

struct Damage {
    const char* label;
    std::function<void(Lines&)> apply;
    // With {n}, {last} and {line}: the bytes missing or more, the last line
    // read, the damaged line.
    std::string test_error;
    std::string dezarple_report;
    std::string list_record;
    std::string restored = "g.txt";  // the stored name, as the lines give it
};

std::string filled(std::string text, std::uint64_t bytes, std::size_t last, std::size_t line) {
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"{n}", std::to_string(bytes)},
                                     {"{last}", std::to_string(last)}, {"{line}", std::to_string(line)}}) {
        for (std::size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
    }
    return text;
}

constexpr std::size_t hit = 100;  // the damaged line's index; its number is 101

TEST(Record, EachDamageFailsInBothProgramsAndNothingPassesAsRestored) {
    const Mapped mapped = mapped_text(true);
    ASSERT_GT(mapped.lines.size(), 310u);
    const std::string missing = "{n} bytes missing: a line was lost or the file cut short";
    const std::string crc = "whole-file check failed: lines swapped or damaged";
    const std::vector<Damage> damages = {
        {"a line lost", [](Lines& l) { l.erase(l.begin() + hit); }, "line {last}: " + missing + "\n",
         "Size error (" + missing + ") in line #{last}", "{n} bytes missing"},
        {"two lines swapped", [](Lines& l) { std::swap(l[hit], l[hit + 1]); }, "line {last}: " + crc + "\n",
         "CRC error (" + crc + ") in line #{last}", "CRC failed"},
        // Next to it, the copy is dropped where the record then matches.
        {"a line doubled far from its copy", [](Lines& l) { l.insert(l.begin() + hit + 5, l[hit]); },
         "line {last}: {n} bytes more than recorded: a line was doubled\n",
         "Size error ({n} bytes more than recorded: a line was doubled) in line #{last}", "{n} bytes more"},
        {"two characters transposed",
         [](Lines& l) {
             std::string& line = l[hit];
             std::size_t at = 4;
             while (line[at] == line[at + 1]) ++at;
             std::swap(line[at], line[at + 1]);
         },
         "line {last}: " + crc + "\n", "CRC error (" + crc + ") in line #{last}", "CRC failed"},
        {"a NUL in a first column", [](Lines& l) { l[hit][0] = '\0'; },
         "line {last}: " + missing + "\nline {line}: a 0x00 cuts the line short; zarple never writes one\n",
         "Size error (" + missing + ") in line #{last}", "{n} bytes missing"},
        {"a 0x1A in a first column", [](Lines& l) { l[hit][0] = '\x1a'; },
         "line {last}: " + missing + "\nline {line}: a 0x1A ends the text there; zarple never writes one\n",
         "Size error (" + missing + ") in line #{last}", "{n} bytes missing"},
        {"cut at a line end", [](Lines& l) { l.resize(300); }, "line {last}: " + missing + "\n",
         "Size error (" + missing + ") in line #{last}", "{n} bytes missing"},
        {"the stamp's name changed", [](Lines& l) { l[1].replace(l[1].find("g.txt"), 5, "h.txt"); },
         "line 2: stamp line check failed: name or date damaged\n",
         "Stamp error (stamp line check failed: name or date damaged) in line #2", "stamp failed", "h.txt"},
        {"the record's size changed",
         [](Lines& l) { l[0].replace(l[0].find("size=") + 5, 1, l[0][l[0].find("size=") + 5] == '1' ? "2" : "1"); },
         "line {last}: ", "Size error (", ""},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.label);
        TempDir dir;
        Lines lines = mapped.lines;
        damage.apply(lines);
        write_file(dir / "G.ASC", text_of_lines(lines));
        // What the lines decode to, as far as they go: the bytes missing or more.
        const ProcessResult streamed = run_in(dir, ZARPLE_PROGRAM, {"-dc", "G.ASC"});
        EXPECT_EQ(streamed.status, 1);
        const std::uint64_t n = streamed.out.size() > mapped.source.size() ? streamed.out.size() - mapped.source.size()
                                                                          : mapped.source.size() - streamed.out.size();
        // The line where the data ended: the last line, or the one before a 0x1A.
        std::size_t last = lines.size();
        if (std::string(damage.label).find("0x1A") != std::string::npos) last = hit;
        const auto expect = [&](const std::string& text) { return filled(text, n, last, hit + 1); };

        const ProcessResult tested = run_in(dir, ZARPLE_PROGRAM, {"-t", "G.ASC"});
        EXPECT_EQ(tested.status, 1);
        EXPECT_EQ(tested.err.rfind("zarple: G.ASC: ", 0), 0u) << tested.err;
        std::string err = tested.err;
        for (std::size_t at; (at = err.find("zarple: G.ASC: ")) != std::string::npos;) err.erase(at, 15);
        if (damage.list_record.empty()) {
            EXPECT_EQ(err.rfind(expect(damage.test_error), 0), 0u) << tested.err;
        } else {
            EXPECT_EQ(err, expect(damage.test_error));
        }

        const ProcessResult restored = run_in(dir, ZARPLE_PROGRAM, {"-d", "G.ASC"});
        EXPECT_EQ(restored.status, 1);
        EXPECT_EQ(restored.err, tested.err);
        const std::filesystem::path kept = dir / damage.restored;
        EXPECT_FALSE(std::filesystem::exists(kept)) << "zarple -d puts nothing in place";
        const ProcessResult salvaged = run_in(dir, ZARPLE_PROGRAM, {"-d", "--salvage", "G.ASC"});
        EXPECT_EQ(salvaged.status, 1);
        ASSERT_TRUE(std::filesystem::exists(kept));
        EXPECT_TRUE(read_file(kept) == streamed.out) << "--salvage keeps what the lines decode to";
        std::filesystem::remove(kept);

        const ProcessResult listed = run_in(dir, ZARPLE_PROGRAM, {"-l", "G.ASC"});
        EXPECT_EQ(listed.status, 1);
        if (!damage.list_record.empty()) {
            EXPECT_NE(listed.out.find("  ok     " + expect(damage.list_record) + "  "), std::string::npos) << listed.out;
        }

        const ProcessResult classic = run_in(dir, DEZARPLE_PROGRAM, {"G"});
        EXPECT_EQ(classic.status, 1);
        EXPECT_NE(classic.out.find(expect(damage.dezarple_report)), std::string::npos) << classic.out;
        ASSERT_TRUE(std::filesystem::exists(kept));
        EXPECT_TRUE(read_file(kept) == streamed.out) << "dezarple keeps the bytes, as after a failed line";
    }
}

TEST(Record, CutInsideALineFailsThatLineAndTheRecordIsNotReached) {
    const Mapped mapped = mapped_text(true);
    TempDir dir;
    Lines lines = mapped.lines;
    lines.resize(301);
    lines.back().resize(40);
    write_file(dir / "G.ASC", text_of_lines(lines));
    const ProcessResult tested = run_in(dir, ZARPLE_PROGRAM, {"-t", "G.ASC"});
    EXPECT_EQ(tested.status, 1);
    EXPECT_EQ(tested.err.rfind("zarple: G.ASC: line 301: parity error", 0), 0u) << tested.err;
    // Nor is a record that a cut in the map keeps from being reached.
    lines.resize(5);
    write_file(dir / "MAP.ASC", text_of_lines(lines));
    const ProcessResult listed = run_in(dir, ZARPLE_PROGRAM, {"-l", "G.ASC", "MAP.ASC"});
    EXPECT_NE(listed.out.find("  line 301  -  "), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("  line 6    -  "), std::string::npos) << listed.out;
}

TEST(Record, GoodFilesListTheirRecordAndFilesWithoutOneReadAsBefore) {
    const Mapped with = mapped_text(true);
    const Mapped without = mapped_text(false);
    TempDir dir;
    write_file(dir / "G.ASC", text_of_lines(with.lines));
    Lines swapped = without.lines;
    std::swap(swapped[hit], swapped[hit + 1]);
    write_file(dir / "OLD.ASC", text_of_lines(swapped));

    const ProcessResult tested = run_in(dir, ZARPLE_PROGRAM, {"-t", "-v", "G.ASC", "OLD.ASC"});
    EXPECT_EQ(tested.status, 0) << tested.err;
    const std::string size = std::to_string(with.source.size());
    EXPECT_EQ(tested.out, "");
    EXPECT_EQ(tested.err, "G.ASC: OK, " + size + " bytes, record matches\nOLD.ASC: OK, " + size + " bytes, no record\n");

    const ProcessResult listed = run_in(dir, ZARPLE_PROGRAM, {"-l", "-v", "G.ASC", "OLD.ASC"});
    EXPECT_EQ(listed.status, 0);
    const TitleRecord record = read_title_record(with.lines[0]);
    ASSERT_EQ(record.kind, TitleRecord::Kind::found);
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08X", static_cast<unsigned>(record.record.sum.crc));
    const std::string sum = size + " " + crc;
    EXPECT_NE(listed.out.find("  ok     ok         " + sum + "  " + sum + "  g.txt"), std::string::npos) << listed.out;
    // What a file without one gives is shown all the same.
    EXPECT_NE(listed.out.find("  ok     no record  -               " + size + " "), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("recorded"), std::string::npos);

    // Without a record a swap goes by unseen, exactly as it always has.
    const ProcessResult classic = run_in(dir, DEZARPLE_PROGRAM, {"OLD"});
    EXPECT_EQ(classic.status, 0) << classic.out;
}

// Where people keep mapped text: in a saved article, a capture, one text
// after another. zarple -d, -t and -l look for each; dezarple takes line 1
// for the title, as it always has.
TEST(Record, MappedTextIsFoundWhereMailAndTerminalsKeepIt) {
    const Mapped g = mapped_text(true);
    const Mapped h = mapped_text(true, "h");
    const Mapped old = mapped_text(false);
    const std::string headers = "From: a.sender@example.org\nSubject: the file\n\n";
    const std::string signature = "-- \nA. Sender, who sends files by mail\n";
    const std::string last_line = std::to_string(g.lines.size());
    struct Kept {
        const char* label;
        std::string input;
        // What zarple -t says on its error stream with -v, and its status.
        std::string verbose;
        int status;
        std::vector<std::string> restored;  // the texts found, in order: g.txt, h.txt
        int dezarple_status;
        bool salvage_keeps = true;  // a failure in the data, past which --salvage goes
        std::string list_lines = "ok";  // -l's lines column, where the text passes
        bool whole_verbose = true;      // `verbose` is all of it, not its start (always so after a failure)
        std::size_t unconfirmed = 0;    // with status 2: the repairs without a record to confirm them
    };
    const std::string g_ok = "G.ASC: OK, " + std::to_string(g.source.size()) + " bytes, record matches\n";
    const std::string h_ok = "G.ASC: OK, " + std::to_string(h.source.size()) + " bytes, record matches\n";
    // As a mailer breaks what runs past `width` characters, from line
    // `from` on (from 1).
    const auto broken_at = [](const Lines& lines, std::size_t width, std::size_t from = 1) {
        std::pair<Lines, std::size_t> broken;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i + 1 >= from && lines[i].size() > width + 1) {
                broken.first.push_back(lines[i].substr(0, width) + "\n");
                broken.first.push_back(lines[i].substr(width));
                ++broken.second;
            } else {
                broken.first.push_back(lines[i]);
            }
        }
        return broken;
    };
    const auto [broken, breaks] = broken_at(g.lines, 72);
    // At 76 the second part is three characters: no payload, and where it
    // holds no hexadecimal digit, a line that passes and decodes to nothing.
    const auto [broken_76, breaks_76] = broken_at(g.lines, 76, 10);
    const auto [old_broken, old_breaks] = broken_at(old.lines, 72);
    // A broken data line whose joined form fails: a character changed too.
    Lines broken_damaged = broken_at(g.lines, 72, hit + 1).first;
    broken_damaged[hit + 1][3] = broken_damaged[hit + 1][3] == '0' ? '1' : '0';
    const std::string joined = "zarple: G.ASC: lines 3-4: joined, a line broken in two; its check then passes\n";
    // Blanks and tabs added to some data lines, then to every line (the
    // title, stamp and map lines too), some pushed past 80 characters.
    Lines blanks = g.lines;
    std::size_t blanked = 0;
    for (std::size_t i = 9; i < blanks.size(); i += 7, ++blanked) blanks[i].insert(blanks[i].size() - 1, " \t");
    const auto all_blanked = [](Lines lines) {
        for (std::string& line : lines) line.insert(line.size() - 1, "\t ");
        return text_of_lines(lines);
    };
    const std::string repaired = "zarple: G.ASC: line 10: blanks at the line's end removed; its check then passes\n";
    Lines map_damaged = g.lines;
    map_damaged[4][10] = map_damaged[4][10] == '0' ? '1' : '0';
    std::string crlf;
    for (const char c : text_of_lines(g.lines)) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const std::vector<Kept> cases = {
        {"headers before", headers + text_of_lines(g.lines),
         "zarple: G.ASC: lines 1-3: not mapped text, passed over\n" + g_ok, 0, {"g.txt"}, 1},
        {"a signature after", text_of_lines(g.lines) + signature,
         g_ok + "zarple: G.ASC: line " + std::to_string(g.lines.size() + 2) + ": not mapped text, passed over\n", 0,
         {"g.txt"}, 1},
        {"two texts in one file, text between", headers + text_of_lines(g.lines) + "Here is the other:\n" + text_of_lines(h.lines) + signature,
         "zarple: G.ASC: lines 1-3: not mapped text, passed over\n" + g_ok + "zarple: G.ASC: line " +
             std::to_string(g.lines.size() + 4) + ": not mapped text, passed over\n" + h_ok + "zarple: G.ASC: line " +
             std::to_string(g.lines.size() + h.lines.size() + 6) + ": not mapped text, passed over\n",
         0, {"g.txt", "h.txt"}, 1},
        {"CR LF", crlf, g_ok, 0, {"g.txt"}, 0},
        // A text begun, its map damaged, is a text lost, never text passed over.
        {"two texts, the first's map damaged", text_of_lines(map_damaged) + text_of_lines(h.lines),
         "zarple: G.ASC: lines 1-" + last_line + ": not mapped text, passed over\nzarple: G.ASC: line 5: parity error", 1,
         {"h.txt"}, 1},
        {"two texts after headers, the first's map damaged", headers + text_of_lines(map_damaged) + text_of_lines(h.lines),
         "zarple: G.ASC: lines 1-" + std::to_string(g.lines.size() + 3) +
             ": not mapped text, passed over\nzarple: G.ASC: line 8: parity error",
         1, {"h.txt"}, 1},
        {"no record, a signature after", text_of_lines(old.lines) + signature,
         "zarple: G.ASC: line " + std::to_string(old.lines.size() + 2) + ": parity error, residual ", 1, {}, 1},
        // Map and data lines alike.
        {"lines broken at 72 characters", text_of_lines(broken), joined, 0, {"g.txt"}, 1, true,
         std::to_string(breaks) + " repaired", false},
        {"data lines broken at 76 characters, text around", headers + text_of_lines(broken_76) + signature,
         "zarple: G.ASC: lines 1-3: not mapped text, passed over\n"
         "zarple: G.ASC: lines 13-14: joined, a line broken in two; its check then passes\n",
         0, {"g.txt"}, 1, true, std::to_string(breaks_76) + " repaired", false},
        {"lines broken, no record to confirm the joins", text_of_lines(old_broken), joined, 2, {"g.txt"}, 1, true,
         std::to_string(old_breaks) + " repaired", false, old_breaks},
        {"a broken line whose joined form fails", text_of_lines(broken_damaged),
         "zarple: G.ASC: line " + std::to_string(hit + 1) + ": parity error, residual ", 1, {}, 1},
        {"white space added at line ends", text_of_lines(blanks), repaired, 0, {"g.txt"}, 1, true,
         std::to_string(blanked) + " repaired", false},
        {"white space added at every line's end, text around", headers + all_blanked(g.lines) + signature,
         "zarple: G.ASC: lines 1-3: not mapped text, passed over\n"
         "zarple: G.ASC: line 6: blanks at the line's end removed; its check then passes\n",
         0, {"g.txt"}, 1, true, "", false},
        {"white space added, no record to confirm the repairs", all_blanked(old.lines),
         "zarple: G.ASC: line 3: blanks at the line's end removed; its check then passes\n", 2, {"g.txt"}, 1, true,
         "", false, old.lines.size() - 2},  // the title and the stamp are read whatever stands at their end
    };
    for (const Kept& kept : cases) {
        SCOPED_TRACE(kept.label);
        TempDir dir;
        write_file(dir / "G.ASC", kept.input);
        const ProcessResult tested = run_in(dir, ZARPLE_PROGRAM, {"-t", "-v", "G.ASC"});
        EXPECT_EQ(tested.status, kept.status) << tested.err;
        if (kept.whole_verbose && kept.status != 1) {
            EXPECT_EQ(tested.err, kept.verbose);
        } else {
            EXPECT_EQ(tested.err.rfind(kept.verbose, 0), 0u) << tested.err;
        }

        if (kept.status == 2) {
            const ProcessResult warned = run_in(dir, ZARPLE_PROGRAM, {"-t", "G.ASC"});
            EXPECT_EQ(warned.err, "zarple: G.ASC: " + std::to_string(kept.unconfirmed) +
                                      " lines repaired with no record to confirm them\n");
        }
        const ProcessResult listed = run_in(dir, ZARPLE_PROGRAM, {"-l", "G.ASC"});
        EXPECT_EQ(listed.status, kept.status);
        for (const std::string& name : kept.restored) {
            EXPECT_NE(listed.out.find("  " + name + "        G.ASC\n"), std::string::npos) << listed.out;
        }
        if (!kept.list_lines.empty() && kept.status != 1) {
            EXPECT_NE(listed.out.find("  " + kept.list_lines + "  "), std::string::npos) << listed.out;
        }

        const ProcessResult restored = run_in(dir, ZARPLE_PROGRAM, {"-d", "G.ASC"});
        EXPECT_EQ(restored.status, kept.status) << restored.err;
        std::string all;
        for (const std::string& name : kept.restored) {
            ASSERT_TRUE(std::filesystem::exists(dir / name)) << name;
            const std::string& source = name == "h.txt" ? h.source : g.source;
            EXPECT_TRUE(read_file(dir / name) == source) << name;
            all += source;
            std::filesystem::remove(dir / name);
        }
        if (kept.restored.empty()) {
            EXPECT_FALSE(std::filesystem::exists(dir / "g.txt")) << "zarple -d puts nothing in place";
        }
        // From standard input to standard output, one after another.
        ProcessOptions piped;
        piped.directory = dir.path();
        piped.standard_input = kept.input;
        const ProcessResult streamed = run_process(ZARPLE_PROGRAM, {"-d"}, piped);
        EXPECT_EQ(streamed.status, kept.status);
        if (!kept.restored.empty()) {
            EXPECT_TRUE(streamed.out == all);
        }

        const ProcessResult salvaged = run_in(dir, ZARPLE_PROGRAM, {"-d", "--salvage", "G.ASC"});
        EXPECT_EQ(salvaged.status, kept.status);
        if (kept.restored.empty()) {
            EXPECT_EQ(std::filesystem::exists(dir / "g.txt"), kept.salvage_keeps) << "--salvage keeps what was decoded";
        }

        const ProcessResult classic = run_in(dir, DEZARPLE_PROGRAM, {"G"});
        EXPECT_EQ(classic.status, kept.dezarple_status) << classic.out;
    }
}

// A line that stands twice in a row: its copy dropped where the record
// then matches (the output let go of its bytes; standard output cannot),
// restored as it stands without a record, a failure otherwise.
TEST(Record, ALineThatStandsTwiceIsDroppedWhereTheRecordThenMatches) {
    const Mapped g = mapped_text(true);
    const Mapped old = mapped_text(false);
    const std::string signature = "-- \nA. Sender, who sends files by mail\n";
    const auto doubled = [](Lines lines, std::size_t at, std::size_t copy_at) {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(copy_at), lines[at]);
        return lines;
    };
    const std::size_t last = g.lines.size() - 1;
    const std::string more = "bytes more than recorded: a line was doubled\n";
    struct Case {
        const char* label;
        std::string input;
        int status;                // of -t, -l, -d to a file
        std::string verbose;       // what -t -v says first
        std::string list_lines;    // -l's lines column
        bool restored = true;      // -d puts the source's bytes in place
        int streamed = 1;          // -d to standard output
    };
    const std::vector<Case> cases = {
        {"a data line doubled", text_of_lines(doubled(g.lines, hit, hit + 1)), 0,
         "zarple: G.ASC: line " + std::to_string(hit + 2) + ": a copy of the line before it dropped; the record then matches\n",
         "1 repaired"},
        {"the first data line doubled", text_of_lines(doubled(g.lines, 9, 10)), 0,
         "zarple: G.ASC: line 11: a copy of the line before it dropped; the record then matches\n", "1 repaired"},
        {"the last line doubled, a signature after", text_of_lines(doubled(g.lines, last, last + 1)) + signature, 0,
         "zarple: G.ASC: line " + std::to_string(last + 2) + ": a copy of the line before it dropped; the record then matches\n",
         "1 repaired"},
        {"no record: restored as it stands", text_of_lines(doubled(old.lines, hit, hit + 1)), 0, "", "ok", false, 0},
        {"far from its copy", text_of_lines(doubled(g.lines, hit, hit + 3)), 1, "zarple: G.ASC: line ", "", false},
        {"two lines doubled", text_of_lines(doubled(doubled(g.lines, hit, hit + 1), hit + 50, hit + 51)), 1,
         "zarple: G.ASC: line ", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        write_file(dir / "G.ASC", c.input);
        const ProcessResult tested = run_in(dir, ZARPLE_PROGRAM, {"-t", "-v", "G.ASC"});
        EXPECT_EQ(tested.status, c.status) << tested.err;
        EXPECT_EQ(tested.err.rfind(c.verbose, 0), 0u) << tested.err;
        if (c.status == 1) {
            EXPECT_NE(tested.err.find(more), std::string::npos) << tested.err;
        }
        const ProcessResult listed = run_in(dir, ZARPLE_PROGRAM, {"-l", "G.ASC"});
        EXPECT_EQ(listed.status, c.status);
        if (!c.list_lines.empty()) {
            EXPECT_NE(listed.out.find("  " + c.list_lines + "  "), std::string::npos) << listed.out;
        }
        const ProcessResult restored = run_in(dir, ZARPLE_PROGRAM, {"-d", "G.ASC"});
        EXPECT_EQ(restored.status, c.status) << restored.err;
        EXPECT_EQ(std::filesystem::exists(dir / "g.txt"), c.status == 0);
        if (c.status == 0) {
            EXPECT_EQ(read_file(dir / "g.txt") == g.source, c.restored);
        }
        const ProcessResult streamed = run_in(dir, ZARPLE_PROGRAM, {"-dc", "G.ASC"});
        EXPECT_EQ(streamed.status, c.streamed) << streamed.err;
        if (c.streamed == 1) {
            EXPECT_NE(streamed.err.find(more), std::string::npos) << streamed.err;
        }
        const ProcessResult classic = run_in(dir, DEZARPLE_PROGRAM, {"G"});
        EXPECT_EQ(classic.status, c.restored || c.status == 1 ? 1 : 0) << classic.out;
    }
}

TEST(Record, AFoundTextsHeaderFailuresNameItsOwnLines) {
    const Mapped g = mapped_text(true);
    TempDir dir;
    Lines renamed = g.lines;
    renamed[1].replace(renamed[1].find("g.txt"), 5, "h.txt");
    write_file(dir / "G.ASC", "Subject: the file\n\n" + text_of_lines(renamed));
    const ProcessResult tested = run_in(dir, ZARPLE_PROGRAM, {"-t", "G.ASC"});
    EXPECT_EQ(tested.status, 1);
    EXPECT_EQ(tested.err, "zarple: G.ASC: line 4: stamp line check failed: name or date damaged\n");
}

TEST(Record, AnInputWithoutMappedTextSaysSo) {
    TempDir dir;
    write_file(dir / "MAIL.TXT", "From: a.sender@example.org\nSubject: no file after all\n\nSorry, I forgot it.\n");
    for (const char* mode : {"-t", "-d", "-l"}) {
        const ProcessResult run = run_in(dir, ZARPLE_PROGRAM, {mode, "MAIL.TXT"});
        EXPECT_EQ(run.status, 1) << mode;
        EXPECT_EQ(run.err, "zarple: MAIL.TXT: no mapped text found\n") << mode;
    }
}

}  // namespace
}  // namespace dezarple
