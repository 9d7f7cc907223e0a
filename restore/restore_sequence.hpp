#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "decode/mapped_text_reader.hpp"
#include "format/failure.hpp"
#include "restore/restore_target.hpp"
#include "threads/thread_plan.hpp"

namespace dezarple {

// What a restore tells its face while it runs, in order, for the face to
// put into its own words.
class RestoreEvents {
public:
    virtual ~RestoreEvents() = default;
    // The stamp line has been read: the name (as stored) and the date the
    // restored file is to have. Comes before writing(), and also when the
    // stored name is then refused. May throw std::bad_alloc, as writing().
    virtual void stamp_read(const FileStamp& /*stamp*/) {}
    // The header has passed as far as the stamp, which names `name` for the
    // restored file; the map lines come next. May throw std::bad_alloc,
    // which ends the restore as a lack of memory does.
    virtual void writing(std::string_view name) = 0;
    // A failure, as it is met; a restore may meet more than one. Never throws.
    virtual void failed(const Failure& failure) = 0;
};

// How a restore ended: complete, or with the failure that ended it (which
// was told as well, with any failure met after it).
struct RestoreOutcome {
    std::optional<Failure> failure;
    // Data lines that failed and were decoded past (salvage only).
    std::uint64_t failed_lines = 0;
    // The title's record, and what the data lines came to as far as they
    // were read; with the record's failure, when they were all read and do
    // not match it (told, and the outcome's failure unless a line failed
    // first).
    TitleRecord record;
    DataLinesEnd data;
    std::optional<Failure> record_failure;
    // The lines read in all.
    LineNumber lines = 0;
};

struct RestoreOptions {
    DecodeThreads threads{};
    // Go on past a data line that fails its check or holds a bad escape:
    // each is told to the events as it is met, in the order of the lines,
    // what it decodes to is kept (MappedTextReader::decode_data_lines()),
    // and once every line is read the restore ends with the first of them,
    // as a failed restore does: what was decoded is kept and not dated.
    // Any other failure ends it as it would without salvage.
    bool salvage = false;
    // The system reads names as UTF-8 (names_are_utf8()): a name stored
    // without the record's UTF-8 mark, code page 437, is converted to it.
    // Otherwise the stored bytes are the name, marked or not.
    bool utf8_names = false;
};

// How the decoding of an input of `input_size` bytes is shared, as `plan`
// allows; both programs share it so.
inline DecodeThreads decode_threads_for(const ThreadPlan& plan, std::uint64_t input_size) {
    constexpr std::size_t stretch = 128 * 1024;
    return {plan.decode_workers(input_size), stretch};
}

// Everything after the input is open: header, "writing", the restored file,
// the data lines and the stamp. Writes no message: every failure is told to
// `events` and the one that ended the restore returned, a lack of memory
// among them. `threads` may share the decoding of the data lines. What
// else is thrown reaches the caller, once what was decoded is kept.
RestoreOutcome restore_file(MappedTextReader& reader, RestoreTarget& target, RestoreEvents& events,
                            const RestoreOptions& options);
inline RestoreOutcome restore_file(MappedTextReader& reader, RestoreTarget& target, RestoreEvents& events,
                                   DecodeThreads threads = {}) {
    return restore_file(reader, target, events, RestoreOptions{threads, false});
}

}  // namespace dezarple
