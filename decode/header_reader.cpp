// The reader's header: the title, the stamp line and the map lines.
#include "decode/mapped_text_reader.hpp"

#include <cstdint>
#include <cstring>
#include <optional>

#include "decode/stamp_scan.hpp"
#include "format/check_word.hpp"
#include "format/failure.hpp"
#include "format/format.hpp"
#include "format/scan.hpp"

namespace dezarple {
namespace {

[[noreturn]] void fail(FailureKind kind, LineNumber line, std::string_view text = {}) {
    throw Failed{line_failure(kind, line, text)};
}

// What a line says taken for a title. A 0x00 ends the text the title
// shows, not the record that may stand after it: a record cut off there
// would let the file pass unchecked.
TitleRecord record_of(const LineSpan& title) {
    std::size_t length = title.content;
    if (title.nul) {
        const void* end = std::memchr(title.chars, '\n', LineBuffer::capacity);
        length = end ? static_cast<std::size_t>(static_cast<const unsigned char*>(end) - title.chars)
                     : LineBuffer::capacity;
    }
    return read_title_record({reinterpret_cast<const char*>(title.chars), length});
}

// Checks one map line, adding its entries to `map` from `position` on.
std::optional<Failure> check_map_line(const LineBuffer& line, LineNumber number, ByteMap& map,
                                      std::uint8_t& position) {
    std::uint32_t field = 0;
    scan_hex(line.bytes.data(), line.length, 0, format::check_field_digits, field);
    auto check = static_cast<CheckWord>(field);
    const std::size_t content = line.content_length();
    for (std::size_t at = format::payload_start; at < content; at += format::map_pair_digits) {
        // The usual pair, two digits, without the scan.
        const int high = hex_digit_values[line.bytes[at]];
        const int low = at + 1 < content ? hex_digit_values[line.bytes[at + 1]] : -1;
        std::uint32_t value = 0;
        if ((high | low) >= 0) {
            value = static_cast<std::uint32_t>(high * 16 + low);
        } else if (!scan_hex(line.bytes.data(), line.length, at, format::map_pair_digits, value)) {
            return line_failure(FailureKind::bad_map_entry, number, line.text());
        }
        map[position++] = static_cast<std::uint8_t>(value);
        check = static_cast<CheckWord>(check - value);
    }
    if (check != 0) return parity_failure(check, number, line.text());
    return std::nullopt;
}

// Two lines as one, the first's content then the second's, where that
// fits in a line.
bool join_map_line(const LineBuffer& first, const LineBuffer& second, LineBuffer& joined) {
    const std::size_t head = first.content_length();
    const std::size_t tail = second.content_length();
    if (head != first.length - 1 || head + tail > format::max_line_characters) return false;
    std::memcpy(joined.bytes.data(), first.bytes.data(), head);
    std::memcpy(joined.bytes.data() + head, second.bytes.data(), tail);
    joined.length = head + tail;
    joined.bytes[joined.length++] = '\n';
    joined.bytes[joined.length] = 0;
    return true;
}

bool is_blank(const LineBuffer& line) {
    for (std::size_t i = 0; i < line.length; ++i) {
        if (!is_scan_space(line.bytes[i])) return false;
    }
    return true;
}

// Blank lines a found text may have between its stamp and its map, as
// the stamp's scan passes over them; more end the search's look-ahead.
constexpr std::size_t most_blank_lines = 4;

}  // namespace

MappedTextReader::Verdict MappedTextReader::judge_front(std::optional<Failure>& why) {
    begun_ = false;
    unjoined_.reset();
    if (held_.size() < 2) return Verdict::more;
    const HeldLine& stamp_line = held_[1];
    const bool at_start = held_.front().number == format::title_line;
    FileStamp stamp;
    std::size_t at = 2;
    ByteMap map{};
    std::uint8_t position = 0;
    int i = 0;
    if (judged_.front == held_.front().number) {
        stamp = std::move(judged_.stamp);
        at = judged_.at;
        map = judged_.map;
        position = judged_.position;
        i = judged_.map_lines;
        begun_ = true;
    } else {
        std::size_t stamp_end = 0;
        switch (scan_stamp_line(stamp_line.text.text(), stamp, stamp_end)) {
        case StampScanResult::complete:
            break;
        case StampScanResult::malformed:
            if (at_start && stamp_end > 0) {
                // A stamp that stops inside its line, text after its name: the
                // title taken to be line 1, that text is the first map line's.
                LineBuffer rest;
                const std::string_view after = stamp_line.text.text().substr(stamp_end);
                std::memcpy(rest.bytes.data(), after.data(), after.size());
                rest.length = after.size();
                first_stamp_ = stamp;
                why = check_map_line(rest, stamp_line.number + 1, map, position);
                if (!why) why = line_failure(FailureKind::bad_map_entry, stamp_line.number + 1, rest.text());
                return Verdict::none;
            }
            why = line_failure(FailureKind::bad_stamp_line, stamp_line.number);
            return Verdict::none;
        case StampScanResult::name_too_long:
            why = line_failure(FailureKind::file_name_too_long, stamp_line.number);
            return Verdict::none;
        default:
            why = line_failure(FailureKind::bad_stamp_line, stamp_line.number);
            return Verdict::none;
        }
        if (at_start) first_stamp_ = stamp;
        for (std::size_t blank = 0; at < held_.size() && blank < most_blank_lines && is_blank(held_[at].text); ++blank) {
            ++at;
        }
    }
    judged_.front = 0;
    for (; i < format::map_line_count; ++i, ++at, begun_ = true) {
        if (at >= held_.size()) {
            // Past the blanks before the map, nothing waits on the lines
            // not yet read but this one.
            if (i > 0) judged_ = {held_.front().number, at, i, std::move(stamp), map, position};
            return Verdict::more;
        }
        const HeldLine& line = held_[at];
        // A line without a pair fills nothing; away from the input's start,
        // where any line may be looked at, one is not taken for a map line.
        if (!at_start && line.text.content_length() <= format::payload_start) {
            why = line_failure(FailureKind::bad_map_entry, line.number, line.text.text());
            return Verdict::none;
        }
        const std::uint8_t from = position;
        judged_repairs_[static_cast<std::size_t>(i)] = {};
        if (!(why = check_map_line(line.text, line.number, map, position))) continue;
        position = from;
        if (!repairs_) return Verdict::none;
        // Blanks or tabs that transport added at the line's end.
        LineBuffer mended = line.text;
        std::size_t content = mended.content_length();
        while (content > 0 && (mended.bytes[content - 1] == ' ' || mended.bytes[content - 1] == '\t')) --content;
        if (content != line.text.content_length()) {
            mended.bytes[content] = '\n';
            mended.length = content + 1;
            if (!check_map_line(mended, line.number, map, position)) {
                judged_repairs_[static_cast<std::size_t>(i)] = {line.number, LineRepair::blanks_removed};
                why.reset();
                // What the blanks pushed past the 80 characters of a line stands
                // in a line of its own.
                if (line.text.length == line.text.content_length()) {
                    if (at + 1 >= held_.size()) return Verdict::more;
                    if (is_blank(held_[at + 1].text)) ++at;
                }
                continue;
            }
            position = from;
        }
        // A line a mailer broke in two: the next line fails too, or holds
        // no pair, and the two pass as one.
        if (at + 1 >= held_.size()) {
            // Where the input ends first, the line fails as it stands.
            unjoined_ = why;
            return Verdict::more;
        }
        const LineBuffer& second = held_[at + 1].text;
        if (!join_map_line(line.text, second, mended)) return Verdict::none;
        ByteMap scratch{};
        std::uint8_t alone = 0;
        if (second.content_length() > format::payload_start &&
            !check_map_line(second, line.number + 1, scratch, alone)) {
            return Verdict::none;
        }
        if (check_map_line(mended, line.number, map, position)) {
            position = from;
            return Verdict::none;
        }
        judged_repairs_[static_cast<std::size_t>(i)] = {line.number, LineRepair::joined};
        why.reset();
        ++at;
    }
    map_repairs_ = judged_repairs_;
    title_record_ = held_.front().record;
    found_stamp_ = std::move(stamp);
    map_ = map;
    stamp_line_ = stamp_line.number;
    return Verdict::text;
}

bool MappedTextReader::find_text() {
    found_ = false;
    passed_ = {};
    for (;;) {
        std::optional<Failure> why;
        Verdict verdict = held_.empty() ? Verdict::more : judge_front(why);
        if (verdict == Verdict::text) {
            held_.clear();
            judged_.front = 0;
            found_ = true;
            return true;
        }
        if (verdict == Verdict::more) {
            LineSpan span;
            if (input_.read_line(span)) {
                HeldLine& held = held_.emplace_back();
                span.copy_to(held.text);
                held.number = ++line_;
                held.record = record_of(span);
                if (held.number == format::title_line) first_record_ = held.record;
                continue;
            }
            if (held_.empty()) return false;
            why = unjoined_ ? *unjoined_ : line_failure(FailureKind::unexpected_end_of_file, line_ + 1);
        }
        if (held_.front().number == format::title_line && !first_miss_) first_miss_ = why;
        // A stamp and a map line that passes its check: a text whose map
        // went wrong, not text that merely looks like one.
        if (begun_ && !passed_.begun) passed_.begun = why;
        if (passed_.first == 0) passed_.first = held_.front().number;
        passed_.last = held_.front().number;
        held_.pop_front();
    }
}

FileStamp MappedTextReader::read_stamp() {
    if (looking_) {
        if (!found_ && !find_text()) {
            const Failure why =
                first_miss_ ? *first_miss_ : line_failure(FailureKind::unexpected_end_of_file, format::title_line);
            // A text begun at the input's start that goes wrong in its map
            // fails there, as when the title is taken to be line 1.
            if (!first_stamp_) throw Failed{why};
            failed_map_ = why;
            passed_ = {};
            title_record_ = first_record_;
            stamp_line_ = format::stamp_line;
            line_ = format::stamp_line;
            return *first_stamp_;
        }
        return found_stamp_;
    }
    LineSpan title;
    if (!input_.read_line(title)) fail(FailureKind::unexpected_end_of_file, format::title_line);
    title_record_ = record_of(title);
    title.copy_to(buffer_);
    FileStamp stamp;
    switch (scan_stamp(input_, stamp)) {
    case StampScanResult::complete:
        break;
    case StampScanResult::ended:
        fail(FailureKind::unexpected_end_of_file, format::stamp_line);
    case StampScanResult::malformed:
        fail(FailureKind::bad_stamp_line, format::stamp_line);
    case StampScanResult::name_too_long:
        fail(FailureKind::file_name_too_long, format::stamp_line);
    }
    line_ = format::stamp_line;
    return stamp;
}

const ByteMap& MappedTextReader::read_map() {
    if (found_) {
        found_ = false;
        for (const MapRepair& repair : map_repairs_) {
            if (repair.line != 0 && repairs_) repairs_->repaired(repair.line, repair.how);
        }
        return map_;
    }
    if (failed_map_) throw Failed{*failed_map_};
    map_ = {};
    std::uint8_t position = 0;
    for (int i = 0; i < format::map_line_count; ++i) {
        if (!input_.read_line(buffer_)) fail(FailureKind::unexpected_end_of_file, line_ + 1);
        ++line_;
        if (std::optional<Failure> failure = check_map_line(buffer_, line_, map_, position)) throw Failed{*failure};
    }
    return map_;
}

}  // namespace dezarple
