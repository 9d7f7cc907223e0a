#pragma once
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "mapped_text/date_time.hpp"

namespace dezarple {

// The encoder's command line: zarple [-o OUT] [--name NAME] [--date DATE] FILE.
struct ZarpleOptions {
    bool help = false;
    // The smallest file whatever code characters it takes; otherwise
    // printable ones wherever the source allows.
    bool eight_bit = false;
    std::string source;                 // "-": standard input
    std::optional<std::string> output;  // "-": standard output
    std::optional<std::string> stored_name;
    std::optional<DateTime> date;
};

struct ParsedOptions {
    std::optional<ZarpleOptions> options;
    std::string error;  // why not, when there are no options
};

ParsedOptions parse_zarple_options(std::span<const std::string_view> arguments);

// "MM/DD/YYYY HH:MM:SS" as a valid date and time in the years 1980 to 2107,
// the ones a packed file date can hold. Months, days and hours may have one
// digit.
std::optional<DateTime> parse_stamp_date(std::string_view text);

// Whether the packed file date can hold the year.
bool stamp_year_fits(int year);

// The last part of a path: what follows its last "/".
std::string_view base_name(std::string_view path);

// `name` with its extension (from its last ".", when that is not its first
// character) replaced by ".ASC".
std::string mapped_text_name(std::string_view name);

// The --help text, which ends with the version.
std::string zarple_usage();

}  // namespace dezarple
