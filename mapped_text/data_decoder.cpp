#include "mapped_text/data_decoder.hpp"

#include "common/check_word.hpp"
#include "common/reports.hpp"
#include "mapped_text/format.hpp"
#include "platform/scan.hpp"

namespace dezarple {

void decode_data_lines(TextInput& input, const ByteMap& map, LineBuffer& buffer, LineNumber& line,
                       OutputBuffer& out, Console& console) {
    const unsigned escape = map.escape();
    const unsigned char* const text = buffer.bytes.data();
    while (input.read_line(buffer)) {
        ++line;
        std::uint32_t field = 0;
        scan_hex(text, 0, format::check_field_digits, field);
        auto check = static_cast<CheckWord>(field);
        const std::size_t content = buffer.content_length();
        for (std::size_t at = format::payload_start; at < content; ++at) {
            const unsigned c = text[at];
            check = static_cast<CheckWord>(check - c);
            if (c != escape) {
                out.put(map[c]);
                continue;
            }
            // A code of two characters that the format gives no meaning.
            if (at + 1 == content || text[at + 1] < format::escape_bias) {
                fail_line(console, "Bad escape code", line, buffer.text());
            }
            const unsigned d = text[++at];
            check = static_cast<CheckWord>(check - d);
            out.put(map[d == escape ? escape : d - format::escape_bias]);
        }
        if (check != 0) fail_parity(console, check, line, buffer);
    }
}

}  // namespace dezarple
