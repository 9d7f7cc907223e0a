#pragma once
#include <string_view>

#include "common/console.hpp"
#include "mapped_text/data_decoder.hpp"
#include "platform/text_input.hpp"
#include "restore/restore_target.hpp"

namespace dezarple {

// Everything after the input is open: header, "Writing", the restored file,
// the data lines and the stamp. Returns the exit status; every failure has
// been reported by then. `input_name` names the input in a read error and
// in a lack of memory, which ends the run as a read error does.
// `threads` may share the decoding of the data lines.
int restore_from(TextInput& input, std::string_view input_name, RestoreTarget& target, Console& console,
                 DecodeThreads threads = {});

}  // namespace dezarple
