#pragma once
#include <cstdint>
#include <string_view>

#include "encode/encode_settings.hpp"
#include "format/byte_source.hpp"
#include "format/output_buffer.hpp"
#include "threads/thread_plan.hpp"

namespace dezarple {

// What an encoding reads, twice: the first pass counts the bytes and
// chooses their codes, the second writes them and must meet the same bytes.
// Offsets given to read_at() count from where the source's bytes begin.
class SourceTwice {
public:
    virtual ~SourceTwice() = default;
    // The first pass's bytes; a random-access source is counted in
    // stretches at once.
    virtual ByteSource& first_pass() = 0;
    // The same bytes again, asked for once the first pass has ended; read()
    // starts at their beginning.
    virtual ByteSource& second_pass() = 0;
    // About how many bytes a random-access first pass holds, to cut it
    // into stretches; it is read to its end whatever this says.
    virtual std::uint64_t expected_size() const { return 0; }
    // Once the second pass has ended: whether the source shows no other
    // sign of a change (a file's size or times, say).
    virtual bool unchanged() { return true; }
    // How many bytes both passes have read so far; told on the caller's
    // thread only.
    virtual void progressed(std::uint64_t /*bytes*/) {}
};

// Bytes in memory, read twice.
class MemoryTwice final : public SourceTwice {
public:
    explicit MemoryTwice(std::string_view bytes) : bytes_(bytes) {}
    ByteSource& first_pass() override { return first_; }
    ByteSource& second_pass() override { return second_; }
    std::uint64_t expected_size() const override { return bytes_.size(); }

private:
    std::string_view bytes_;
    MemorySource first_{bytes_};
    MemorySource second_{bytes_};
};

// Where the mapped text goes.
class MappedTextSink {
public:
    virtual ~MappedTextSink() = default;
    // Asked for once the source is counted and its codes are chosen, before
    // a byte is written: the buffer the mapped text goes into. `about` is a
    // little more than the mapped text will take.
    virtual OutputBuffer& open(std::uint64_t about) = 0;
};

struct EncodeResult {
    std::uint64_t bytes = 0;  // the source's size, as both passes read it
    std::uint32_t crc = 0;    // its CRC-32, which the title's record carries
};

// Maps `source` into `sink`: the header, its title carrying the record of
// the bytes' size and CRC-32 that the first pass counted, then every data
// line; what is left in the buffer is the sink's to flush. `plan` says how the work may be
// shared; where a thread cannot be started, the caller does its work, to
// the same bytes.
//
// Throws Failed with FailureKind::data_unmappable when no map fits the
// bytes, FailureKind::source_changed when the second pass meets other bytes
// than the first or the source says it changed; std::invalid_argument for
// settings that would not read back; and what the source and sink throw.
EncodeResult encode_source(SourceTwice& source, MappedTextSink& sink, const EncodeSettings& settings,
                           const ThreadPlan& plan);

}  // namespace dezarple
