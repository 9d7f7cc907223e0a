#pragma once
#include <optional>
#include <span>
#include <string_view>

#include "decode/mapped_text_reader.hpp"
#include "platform/console.hpp"

namespace dezarple {

// One whole run of the program on its arguments (the program name not
// included), in the current directory. Returns the exit status: 0 for a
// complete run, 1 for a usage error, an input that cannot be opened or read,
// a failed check, a restored file that cannot be written or a lack of
// memory, 255 when the restored file cannot be dated. The decoding is
// shared as the processors allow, unless `threads` says how (tests).
int run(std::span<const std::string_view> arguments, Console& console,
        std::optional<DecodeThreads> threads = std::nullopt);


}  // namespace dezarple
