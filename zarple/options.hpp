#pragma once
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "format/date_time.hpp"
#include "format/simd_level.hpp"

namespace dezarple {

// What a run does with each FILE.
enum class ZarpleMode {
    map,     // writes its mapped-text file
    decode,  // restores the file it holds
    test,    // checks every line, writes nothing
    list,    // shows what it holds, writes nothing
};

// The command line: zarple [OPTION]... [FILE]...
struct ZarpleOptions {
    bool help = false;
    bool version = false;
    ZarpleMode mode = ZarpleMode::map;
    // The smallest file whatever code characters it takes; otherwise
    // printable ones wherever the source allows.
    bool eight_bit = false;
    std::vector<std::string> files;      // "-": standard input; never empty
    bool to_stdout = false;              // -c, or -o -
    std::optional<std::string> output;   // -o PATH, never "-"
    std::optional<std::string> directory;
    bool force = false;
    bool keep_partial = false;
    bool salvage = false;
    bool quiet = false;
    bool verbose = false;
    std::optional<std::string> stored_name;
    std::optional<DateTime> date;
    unsigned threads = 0;  // -T: at most this many; 0: as the processors allow
    // --vector: the restore's kernels at most at this level; none: the
    // processor's best.
    std::optional<SimdLevel> vector;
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

// What --version prints.
std::string zarple_version();

// The line that points a usage error to --help.
inline constexpr std::string_view usage_hint = "Try 'zarple --help' for more.\n";

}  // namespace dezarple
