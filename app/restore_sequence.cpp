/*
 * Runs one restore on an opened input. The stamp line, the map and the data lines are read in that
 * order through one shared line buffer and line counter, so the steps cannot be swapped. Failures
 * travel as exceptions until restore_from() turns them into an exit status.
 */
#include "app/restore_sequence.hpp"

#include <cerrno>
#include <new>

#include "common/reports.hpp"
#include "common/run_failure.hpp"
#include "mapped_text/data_decoder.hpp"
#include "mapped_text/format.hpp"
#include "mapped_text/header_reader.hpp"
#include "restore/restored_name.hpp"

namespace dezarple {
namespace {

int restore_or_throw(TextInput& input, RestoreTarget& target, Console& console, DecodeThreads threads) {
    LineBuffer buffer;
    LineNumber line = 0;
    const FileStamp stamp = read_title_and_stamp(input, buffer, line, console);
    const PackedStamp packed = pack_stamp(stamp);
    const auto name = restored_file_name(stamp.name);
    // fail_line() does not return, so *name is read only when there is a name.
    if (!name) fail_line(console, "Unsafe file name", format::stamp_line);
    console.out("Writing " + *name + "\n");

    const ByteMap map = read_map_lines(input, buffer, line, console);
    // Created only after the name and map are accepted, so a fault in either leaves nothing to
    // abandon.
    OutputBuffer& out = target.create(*name);
    try {
        decode_data_lines(input, map, buffer, line, out, console, threads);
    } catch (...) {
        // A write still in flight may have failed first; if so, that is the
        // failure to report.
        try {
            out.settle();
        } catch (...) {
            // Here the bare throw passes on the exception from settle(), not the one that stopped
            // the decoding.
            target.abandon();
            throw;
        }
        target.abandon();
        throw;
    }
    target.close();
    return target.apply_stamp(packed);
}

}  // namespace

int restore_from(TextInput& input, std::string_view input_name, RestoreTarget& target, Console& console,
                 DecodeThreads threads) {
    try {
        // Two levels are needed: fail_system() throws RunFailure from inside a handler, and a
        // handler beside it in the same try would not catch that.
        try {
            return restore_or_throw(input, target, console, threads);
        } catch (const ReadError& error) {
            fail_system(console, input_name, error.error_number);
        } catch (const std::bad_alloc&) {
            fail_system(console, input_name, ENOMEM);
        }
    } catch (const RunFailure& failure) {
        return failure.status;
    }
}

}  // namespace dezarple
