#pragma once
#include <cstddef>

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

// What the data lines came to, as far as they were read: for the title's
// record, and for what a writer of mapped text never puts in.
struct DataLinesEnd {
    WholeFileSum decoded;          // the size and CRC-32 of the bytes handed on
    LineNumber first_nul = 0;      // the first line a 0x00 cut short; 0: none
    LineNumber end_of_text = 0;    // the line in which a 0x1A ended the input; 0: none
    bool text_after_end = false;   // more than white space came after that 0x1A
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
    MappedTextReader(const MappedTextReader&) = delete;
    MappedTextReader& operator=(const MappedTextReader&) = delete;

    // The level that scans and decodes the lines.
    SimdLevel simd_level() const { return input_.simd_level(); }
    // Lines read so far: the title is line 1, the stamp line 2.
    LineNumber line() const { return line_; }

    // Reads the title line's record, if it has one, and scans the stamp
    // line, with the blank lines after it. Fails when the stamp is incomplete, its name too long,
    // or the input ends first.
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
    TextInput input_;
    LineBuffer buffer_;  // the line read last, or the one that failed
    LineNumber line_ = 0;
    ByteMap map_;
    TitleRecord title_record_;
    DataLinesEnd data_end_;
};

}  // namespace dezarple
