#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>

#include "decode/text_input.hpp"
#include "format/byte_map.hpp"
#include "format/byte_source.hpp"
#include "format/failure.hpp"
#include "format/file_record.hpp"
#include "format/file_stamp.hpp"
#include "format/line_buffer.hpp"
#include "format/line_number.hpp"
#include "format/output_buffer.hpp"
#include "format/simd_level.hpp"

namespace dezarple {

// How the data lines may be shared out: with workers, and an input whose
// source can be read anywhere, the lines are decoded a stretch of the input
// at a time on the workers, to the same bytes, failures and line numbers;
// where they cannot be set up, for want of threads or of memory, on the
// caller's thread alone.
struct DecodeThreads {
    unsigned workers = 0;     // threads besides the caller's
    std::size_t stretch = 0;  // bytes of the input each one takes at a time
};

// Told of each data line that a salvaging decoding goes on past.
class SalvagedLines {
public:
    virtual ~SalvagedLines() = default;
    // A line that failed its check or held an escape without a meaning (the
    // latter when it did both), with its number and text. Its bytes, and
    // those of every line before it, are in the output already; none of a
    // line after it. May throw, which ends the decoding.
    virtual void failed(const Failure& failure) = 0;
};

struct LineCopy;

// How a line that transport changed was mended.
enum class LineRepair {
    blanks_removed,  // blanks and tabs added at its end removed
    joined,          // broken in two by a mailer: it and the line after it taken as one
    dropped,         // a copy of the line before it, which the record shows was doubled
};

// How a repair is put in words after "INPUT: line N: " (a joined line:
// "INPUT: lines N-N+1: "); zarple -v and the page say it alike.
constexpr std::string_view repair_words(LineRepair how) {
    switch (how) {
        case LineRepair::blanks_removed:
            return "blanks at the line's end removed; its check then passes";
        case LineRepair::joined:
            return "joined, a line broken in two; its check then passes";
        case LineRepair::dropped:
            return "a copy of the line before it dropped; the record then matches";
    }
    return {};
}

// Told of each line that transport changed and that was mended where its
// check then passes. A joined line is told by the first of its two parts.
class RepairedLines {
public:
    virtual ~RepairedLines() = default;
    virtual void repaired(LineNumber line, LineRepair how) = 0;
};

// What the data lines came to, as far as they were read: for the title's
// record, and for what a writer of mapped text never puts in.
struct DataLinesEnd {
    WholeFileSum decoded;          // the size and CRC-32 of the bytes handed on
    LineNumber first_nul = 0;      // the first line a 0x00 cut short; 0: none
    LineNumber end_of_text = 0;    // the line in which a 0x1A ended the input; 0: none
    bool text_after_end = false;   // more than white space came after that 0x1A
    // Where a text that is looked for ended before the input did: the
    // first line after its data (one that failed its check once the
    // recorded size was reached); 0: the data lines ran to the input's end.
    LineNumber trailing_from = 0;
    // A line that stood twice in a row, whose copy was dropped: the copy's
    // line and the bytes it gave, among those handed on, which the output
    // must let go of (`decoded` no longer counts them); line 0: none.
    struct Dropped {
        LineNumber line = 0;
        std::uint64_t offset = 0;
        std::uint64_t size = 0;
    } dropped;
};

// The lines a search for a mapped text passed over, counted from 1 as the
// input's lines; none when first is 0.
struct PassedLines {
    LineNumber first = 0;
    LineNumber last = 0;
    // Where a text among them began, its stamp and a map line passing, and
    // then failed: a text lost, never mere text.
    std::optional<Failure> begun;
};

// Reads one mapped-text file, in order: the stamp, the map, then the data
// lines into a sink. Holds the text input, the line being read, the count
// of lines and the vector instructions that scan and decode them. A fault
// of the file, or a failure to read it, throws Failed with the line number
// and its text where there is a line; the failure never names the input.
class MappedTextReader {
public:
    // Reads `source` from its start with the instructions of `level`, or of
    // the best level below it that this processor runs.
    explicit MappedTextReader(ByteSource& source, SimdLevel level = best_simd_level());

    // From here on the title is not taken to be the input's first line: a
    // mapped text is looked for, as where mail, news or a terminal keeps
    // it, and its data lines end where its record says. Call before
    // read_stamp().
    void look_for_texts() { looking_ = true; }
    // Looks for the next mapped text from where the input stands: a line,
    // then a stamp line standing alone, up to a few blank lines, and seven
    // map lines that pass their checks. Lines before it are passed over
    // (passed()). False at the end of the input; read_stamp() and
    // read_map() then give what was found.
    bool find_text();
    // Looking for texts, a map or data line that fails its check and ends
    // in blanks or tabs is read without them where it then passes; one
    // that fails, followed by one that fails too (or holds no payload),
    // is read joined to it where the two then pass as one line. Each is
    // told to `repairs` (the map's lines once read_map() gives the map).
    void repair_into(RepairedLines* repairs) { repairs_ = repairs; }
    // Looking for texts, with a record, and where the output can let go of
    // bytes it was handed: a data line followed by its copy is noted, and
    // where the data came to more bytes than recorded, and without one such
    // copy it comes to the record's size and CRC-32, that copy is dropped
    // (data_end().dropped) and told to the repairs.
    void drop_copies(bool drop) { drop_copies_ = drop; }
    // Whether the last text's data ended before the input did, where its
    // record said: more text follows, and perhaps another mapped text.
    bool text_follows() const { return data_end_.trailing_from != 0; }
    const PassedLines& passed() const { return passed_; }
    MappedTextReader(const MappedTextReader&) = delete;
    MappedTextReader& operator=(const MappedTextReader&) = delete;

    // The level that scans and decodes the lines.
    SimdLevel simd_level() const { return input_.simd_level(); }
    // Lines read so far: the title is line 1, the stamp line 2.
    LineNumber line() const { return line_; }
    // The stamp line's number: 2 unless a text was looked for.
    LineNumber stamp_line() const { return stamp_line_; }

    // Reads the title line's record, if it has one, and scans the stamp
    // line, with the blank lines after it. Fails when the stamp is incomplete, its name too long,
    // or the input ends first. Looking for texts, gives the one found, or
    // finds one; when there is none, fails as the input's first line taken
    // for a title fails.
    FileStamp read_stamp();

    // Reads and checks the seven map lines, after the stamp. Entries that no
    // pair fills are 0. Fails on the first line that fails its check or
    // holds a pair without a digit, and when the input ends first.
    const ByteMap& read_map();

    // Decodes every remaining line by the map into `out`, checking each
    // after its bytes were handed on; returns at the end of the input. A
    // failed check or a meaningless escape fails with the line; the bytes
    // decoded before it have been handed to `out` then. What the source
    // throws in a worker is thrown here. With `salvage`, such a line is told
    // to it instead, in the order of the lines, and the decoding goes on: a
    // line with a wrong check gives the bytes it decodes to, one with an
    // escape without a meaning those of LineDecoder::salvage_line().
    void decode_data_lines(OutputBuffer& out, DecodeThreads threads = {}, SalvagedLines* salvage = nullptr);

    // The title's record, once read_stamp() has read it.
    const TitleRecord& title_record() const { return title_record_; }
    // What the data lines came to, so far as decode_data_lines() read them
    // (up to a failed line, where one ended them).
    const DataLinesEnd& data_end() const { return data_end_; }

private:
    // The source read from its start, then, once the data lines were
    // shared out and a text ended before the input, read at offsets from
    // where that text's data ended; `base` is where reading went on.
    class Resumable final : public ByteSource {
    public:
        explicit Resumable(ByteSource& source) : source_(source) {}
        std::size_t read(std::span<unsigned char> into) override;
        bool random_access() const override { return source_.random_access(); }
        std::size_t read_at(std::uint64_t offset, std::span<unsigned char> into) override {
            return source_.read_at(base_ + offset, into);
        }
        void go_on_at(std::uint64_t offset) {
            base_ = offset;
            at_ = 0;
            by_offsets_ = true;
        }
        std::uint64_t base() const { return base_; }

    private:
        ByteSource& source_;
        std::uint64_t base_ = 0;
        std::uint64_t at_ = 0;
        bool by_offsets_ = false;
    };

    // One line held while a text is looked for.
    struct HeldLine {
        LineBuffer text;
        LineNumber number = 0;
        TitleRecord record;  // what it says taken for a title
    };
    enum class Verdict { text, none, more };
    Verdict judge_front(std::optional<Failure>& why);
    void go_on_after_text();
    void drop_copy(std::span<const LineCopy> copies);

    Resumable source_;
    TextInput input_;
    LineBuffer buffer_;  // the line read last, or the one that failed
    LineNumber line_ = 0;
    ByteMap map_;
    TitleRecord title_record_;
    DataLinesEnd data_end_;
    LineNumber stamp_line_ = 2;
    bool looking_ = false;
    bool found_ = false;  // find_text() found the header read_stamp() and read_map() give
    bool begun_ = false;  // the front's judge met a map line that passed
    FileStamp found_stamp_;
    PassedLines passed_;
    std::optional<Failure> first_miss_;  // why the input's first line began no text
    std::optional<FileStamp> first_stamp_;  // the stamp that its second line held
    TitleRecord first_record_;
    std::optional<Failure> failed_map_;  // what read_map() fails with, for that text
    RepairedLines* repairs_ = nullptr;
    bool drop_copies_ = false;
    struct MapRepair {
        LineNumber line = 0;  // 0: none
        LineRepair how = LineRepair::blanks_removed;
    };
    std::array<MapRepair, 7> map_repairs_{};  // the found map's lines mended
    std::array<MapRepair, 7> judged_repairs_{};
    std::optional<Failure> unjoined_;  // a map line's failure, had it no line after it to be joined to
    // How far the front's judge got before it wanted a line not yet read:
    // the next call goes on from there, rather than judging the stamp and
    // every map line again for each line read.
    struct Judged {
        LineNumber front = 0;  // the front line judged; 0: nothing kept
        std::size_t at = 0;    // the held line the judge wants next
        int map_lines = 0;     // that passed, at least one
        FileStamp stamp;
        ByteMap map{};
        std::uint8_t position = 0;
    };
    Judged judged_;
    std::deque<HeldLine> held_;
    // Where the data of the last text ended, when the workers read it:
    // the offset just after its first trailing line.
    std::optional<std::uint64_t> resume_at_;
};

}  // namespace dezarple
