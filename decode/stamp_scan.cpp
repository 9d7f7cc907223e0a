#include "decode/stamp_scan.hpp"

#include <cstddef>
#include <string_view>

#include "format/scan.hpp"

namespace dezarple {
namespace {

// The characters of one line, for a scan that must not run past it.
class LineChars {
public:
    explicit LineChars(std::string_view line) : line_(line) {}
    int peek() const { return at_ < line_.size() ? static_cast<unsigned char>(line_[at_]) : -1; }
    void advance() { ++at_; }
    std::size_t at() const { return at_; }

private:
    std::string_view line_;
    std::size_t at_ = 0;
};

template <typename Input>
class StampScanner {
public:
    explicit StampScanner(Input& input) : input_(input) {}

    void skip_space() {
        for (int c; (c = input_.peek()) >= 0 && is_scan_space(static_cast<unsigned>(c));) {
            input_.advance();
        }
    }

    // "%Nd": white space, then an optional sign and digits, `width`
    // characters in all, at least one digit.
    bool decimal(int width, int& field) {
        skip_space();
        int c = input_.peek();
        bool negative = false;
        if (c == '+' || c == '-') {
            negative = c == '-';
            input_.advance();
            --width;
            c = input_.peek();
        }
        int value = 0;
        int digits = 0;
        for (; digits < width && c >= '0' && c <= '9'; ++digits, c = input_.peek()) {
            value = value * 10 + (c - '0');
            input_.advance();
        }
        if (digits == 0) return false;
        field = negative ? -value : value;
        return true;
    }

    bool literal(char expected) {
        if (input_.peek() != static_cast<unsigned char>(expected)) return false;
        input_.advance();
        return true;
    }

    StampScanResult name(std::string& into) {
        skip_space();
        std::string taken;
        for (int c; (c = input_.peek()) >= 0 && !is_scan_space(static_cast<unsigned>(c));) {
            if (taken.size() == FileStamp::max_name_length) return StampScanResult::name_too_long;
            taken += static_cast<char>(c);
            input_.advance();
        }
        if (taken.empty()) return failure();
        into = std::move(taken);
        return StampScanResult::complete;
    }

    StampScanResult failure() {
        return input_.peek() < 0 ? StampScanResult::ended : StampScanResult::malformed;
    }

private:
    Input& input_;
};

template <typename Input>
StampScanResult scan_stamp_in(Input& input, FileStamp& stamp) {
    StampScanner scan(input);
    DateTime& date = stamp.date;
    const bool fields = scan.decimal(2, date.month) && scan.literal('/') &&
                        scan.decimal(2, date.day) && scan.literal('/') &&
                        scan.decimal(4, date.year) && (scan.skip_space(), true) &&
                        scan.decimal(2, date.hour) && scan.literal(':') &&
                        scan.decimal(2, date.minute) && scan.literal(':') &&
                        scan.decimal(2, date.second);
    if (!fields) return scan.failure();
    const StampScanResult named = scan.name(stamp.name);
    if (named != StampScanResult::complete) return named;
    scan.skip_space();
    return StampScanResult::complete;
}

}  // namespace

StampScanResult scan_stamp(TextInput& input, FileStamp& stamp) { return scan_stamp_in(input, stamp); }

StampScanResult scan_stamp_line(std::string_view line, FileStamp& stamp, std::size_t& end) {
    LineChars chars(line);
    const StampScanResult result = scan_stamp_in(chars, stamp);
    end = 0;
    if (result == StampScanResult::complete && chars.peek() >= 0) {
        end = chars.at();
        return StampScanResult::malformed;
    }
    return result;
}

}  // namespace dezarple
