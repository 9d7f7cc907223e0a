#include "zarple/options.hpp"

#include <charconv>
#include <system_error>
#include <utility>
#include <vector>

#include "format/format.hpp"
#include "platform/arguments.hpp"
#include "version.hpp"

namespace dezarple {

std::string zarple_usage() {
    static constexpr char text[] =
        "Usage: zarple [OPTION]... [FILE]...\n"
        "Maps each FILE into a mapped-text file that DEZARPLE restores byte for byte,\n"
        "or with -d restores each mapped-text FILE, beside the FILE. With no FILE, or\n"
        "when FILE is -, reads standard input and writes standard output (unless -o\n"
        "or -C is given); a terminal is not read without -f. Says nothing on success.\n"
        "\n"
        "  -d, --decode         restore each FILE under its stored name\n"
        "  -t, --test           check every line of each FILE, and its record; write\n"
        "                       nothing\n"
        "  -l, --list           show each FILE's stored name, date, restored size,\n"
        "                       whether every line passes and whether it matches its\n"
        "                       record (-v: the size and CRC-32 recorded and found)\n"
        "  -c, --stdout         write to standard output; keep nothing on disk\n"
        "  -o, --output=PATH    write to PATH, as the shell's > PATH would (a link is\n"
        "                       followed; /dev/stdout is standard output; a device is\n"
        "                       written in place); one FILE only; - is -c\n"
        "  -C, --directory=DIR  write into DIR instead of beside each FILE\n"
        "  -f, --force          replace an existing file of the output's name (never\n"
        "                       one this run wrote); read standard input on a terminal\n"
        "  -k, --keep           keep the input (always so: zarple never removes one)\n"
        "      --keep-partial   with -d: keep what decoded before a failure\n"
        "      --salvage        with -d: go on past a damaged line, report it, and keep\n"
        "                       what every line decodes to; the status is still 1\n"
        "  -T, --threads=N      share the work over at most N threads (1: one thread;\n"
        "                       0, the default: as many as the processors allow)\n"
        "      --vector=LEVEL   with -d, -t or -l: decode with the vector instructions\n"
        "                       of LEVEL at most (portable, sse2 or avx2; default: the\n"
        "                       best this processor has), to the same bytes\n"
        "  -q, --quiet          report errors only\n"
        "  -v, --verbose        a line per file on the error stream: what was written,\n"
        "                       its size and date\n"
        "      --name=NAME      the name the file is restored under (default: FILE's\n"
        "                       base name; needed for standard input)\n"
        "      --date=DATE      the local date and time it is restored with, as\n"
        "                       \"MM/DD/YYYY HH:MM:SS\" (default: FILE's modification time)\n"
        "      --8bit           the smallest file, with code characters above 0x7E where\n"
        "                       that saves room (default: printable ASCII wherever the\n"
        "                       source allows)\n"
        "  -h, --help           print this text\n"
        "  -V, --version        print the version\n"
        "\n"
        "Mapping writes FILE's base name with the extension .ASC beside FILE. An\n"
        "existing file of the output's name is not replaced without -f. Output goes to\n"
        "a new file that takes its name only once the whole input has passed.\n"
        "\n"
        "The title line of a file zarple writes records the restored file's size, its\n"
        "CRC-32 and a check of the stamp line: {size=N crc32=XXXXXXXX stamp=XXXXXXXX}.\n"
        "A restore checks them after the last line: \"N bytes missing\" (a line lost or\n"
        "the file cut short), \"N bytes more than recorded\" (a line doubled), \"whole-file\n"
        "check failed\" (lines swapped or damaged), \"stamp line check failed\" (name or\n"
        "date damaged) are failures. A file with another title has no record and is\n"
        "read as before. A 0x00 or 0x1A, which zarple never writes, is a warning.\n"
        "\n"
        "-d, -t and -l find mapped text wherever it stands: after mail or news headers,\n"
        "before a signature, several texts one after another. Each is restored under\n"
        "its own stored name; text around them is passed over (-v names it). With a\n"
        "record, a text's data ends where the recorded size is reached. Blanks or tabs\n"
        "added at line ends are removed, and a line a mailer broke in two is joined,\n"
        "where the line's check then passes; with a record, a line that stands twice in\n"
        "a row is dropped where the record then matches (not to standard output). -v\n"
        "names each line; without a record to confirm them, repairs are a warning.\n"
        "\n"
        "Exit status: 0 when every FILE was done; 1 when an error occurred; 2 when\n"
        "there were only warnings (an existing file not replaced, a restored file\n"
        "that could not be dated, a 0x00 or 0x1A, lines repaired without a record). A\n"
        "reader of standard output that leaves early\n"
        "ends zarple quietly, as it does any producer in a pipe.\n"
        "\n"
        "zarple ";
    return text + std::string(version) + "\n";
}

std::string zarple_version() { return "zarple " + std::string(version) + "\n"; }

namespace {

constexpr int first_stamp_year = 1980;
// 1980 + 127 = 2107, the last year that stamp_year_fits lets through.
constexpr int last_stamp_year = 1980 + 127;

// Takes a decimal number off the front of `text`, stopping at max_digits even when more digits
// follow. With 1 to 2 digits, "12/31" gives 12 and leaves "/31". On failure `text` is left as it
// was, but `value` has been overwritten. The callers ask for 4 digits at most, so the sum cannot
// overflow an int.
bool take_number(std::string_view& text, std::size_t min_digits, std::size_t max_digits,
                 int& value) {
    std::size_t digits = 0;
    value = 0;
    while (digits < text.size() && digits < max_digits && text[digits] >= '0' &&
           text[digits] <= '9') {
        value = value * 10 + (text[digits] - '0');
        ++digits;
    }
    if (digits < min_digits) return false;
    text.remove_prefix(digits);
    return true;
}

bool take_char(std::string_view& text, char c) {
    if (text.empty() || text.front() != c) return false;
    text.remove_prefix(1);
    return true;
}

// `month` must be 1 to 12, since it indexes the table as month - 1. By the century rule February
// has 29 days in 2000 but 28 in 2100, a year the stamp range includes.
int days_in_month(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

}  // namespace

bool stamp_year_fits(int year) { return year >= first_stamp_year && year <= last_stamp_year; }

std::optional<DateTime> parse_stamp_date(std::string_view text) {
    DateTime t;
    // The chain stops at the first part that does not match, and each step sees only what the
    // earlier ones left. The final text.empty() refuses anything after the seconds: in "1/2/1999
    // 3:04:056" the 6 is left over and the whole text fails.
    const bool formed = take_number(text, 1, 2, t.month) && take_char(text, '/') &&
                        take_number(text, 1, 2, t.day) && take_char(text, '/') &&
                        take_number(text, 4, 4, t.year) && take_char(text, ' ') &&
                        take_number(text, 1, 2, t.hour) && take_char(text, ':') &&
                        take_number(text, 2, 2, t.minute) && take_char(text, ':') &&
                        take_number(text, 2, 2, t.second) && text.empty();
    // The month is checked before days_in_month is called, which would otherwise read outside its
    // table. Hours, minutes and seconds need no lower bound because take_number accepts no sign.
    // "02/29/2100 00:00:00" fits the pattern but is refused here, as that February has 28 days.
    if (!formed || !stamp_year_fits(t.year) || t.month < 1 || t.month > 12 || t.day < 1 ||
        t.day > days_in_month(t.year, t.month) || t.hour > 23 || t.minute > 59 || t.second > 59) {
        return std::nullopt;
    }
    return t;
}

std::string_view base_name(std::string_view path) { return path.substr(directory_part_length(path)); }

// Only the last extension goes: "a.tar.gz" becomes "a.tar.ASC", while ".profile" keeps its leading
// dot and becomes ".profile.ASC". `name` should have no directory part, since a dot in a directory
// would be taken for the start of the extension.
std::string mapped_text_name(std::string_view name) {
    const auto dot = name.find_last_of('.');
    if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
    return std::string(name) + "." + format::default_extension;
}

namespace {

struct Parser {
    ZarpleOptions options;
    std::string error;

    bool flag(char c) {
        switch (c) {
            case 'd': set_mode(ZarpleMode::decode); return true;
            case 't': set_mode(ZarpleMode::test); return true;
            case 'l': set_mode(ZarpleMode::list); return true;
            case 'c': options.to_stdout = true; return true;
            case 'f': options.force = true; return true;
            case 'k': return true;  // the input is always kept
            case 'q': options.quiet = true; options.verbose = false; return true;
            case 'v': options.verbose = true; options.quiet = false; return true;
            case 'h': options.help = true; return true;
            case 'V': options.version = true; return true;
            default: return false;
        }
    }

    // -d -t gives -t and -l outdoes both, as the order of the words says
    // nothing about which the user meant.
    void set_mode(ZarpleMode mode) {
        // This relies on the order of the values in ZarpleMode: the mode can only move towards
        // `list`. Reordering the enumeration would change which option wins.
        if (static_cast<int>(mode) > static_cast<int>(options.mode)) options.mode = mode;
    }

    // An option with a value; false with `error` set when the value is bad.
    bool value(std::string_view name, std::string value) {
        if (name == "o" || name == "output") {
            if (value.empty()) return fails("the output name is empty");
            if (value == "-") {
                options.to_stdout = true;
            } else {
                options.output = value;
            }
        } else if (name == "C" || name == "directory") {
            if (value.empty()) return fails("the directory name is empty");
            options.directory = value;
        } else if (name == "T" || name == "threads") {
            unsigned n = 0;
            const auto [end, bad] = std::from_chars(value.data(), value.data() + value.size(), n);
            if (value.empty() || bad != std::errc{} || end != value.data() + value.size()) {
                return fails("-T needs a count of threads, not \"" + value + "\"");
            }
            options.threads = n;
        } else if (name == "vector") {
            if (value == "portable") {
                options.vector = SimdLevel::portable;
            } else if (value == "sse2") {
                options.vector = SimdLevel::sse2;
            } else if (value == "avx2") {
                options.vector = SimdLevel::avx2;
            } else {
                return fails("--vector needs a level, portable, sse2 or avx2, not \"" + value + "\"");
            }
        } else if (name == "name") {
            options.stored_name = value;
        } else if (name == "date") {
            options.date = parse_stamp_date(value);
            if (!options.date) {
                return fails("--date needs a date and time \"MM/DD/YYYY HH:MM:SS\" in the years 1980 to 2107, not \"" +
                             value + "\"");
            }
        }
        return true;
    }

    // Lets value() record the reason and return false in one statement.
    bool fails(std::string why) {
        error = std::move(why);
        return false;
    }
};

// Options gzip users type by habit that mean nothing here: what to do instead.
std::string_view habit_refusal(char c) {
    if (c >= '1' && c <= '9') return "mapped text has no levels; every file is mapped one way";
    if (c == 'r') return "zarple does not walk directories; give it the files (find DIR -type f -exec zarple {} +)";
    if (c == 'n') return "the stored name and date are part of mapped text; set them with --name and --date";
    if (c == 'S') return "a mapped-text file always ends in .ASC; name another output with -o";
    return {};
}

std::string_view habit_refusal(std::string_view name) {
    if (name == "fast" || name == "best") return habit_refusal('1');
    if (name == "recursive") return habit_refusal('r');
    if (name == "no-name") return habit_refusal('n');
    if (name == "suffix") return habit_refusal('S');
    return {};
}

struct LongOption {
    std::string_view name;
    char flag;        // the short option it stands for, or 0
    bool takes_value;
};

constexpr LongOption long_options[] = {
    {"decode", 'd', false},   {"test", 't', false},       {"list", 'l', false},  {"stdout", 'c', false},
    {"to-stdout", 'c', false}, {"force", 'f', false},     {"quiet", 'q', false}, {"verbose", 'v', false},
    {"help", 'h', false},     {"version", 'V', false},    {"output", 0, true},   {"directory", 0, true},
    {"name", 0, true},        {"date", 0, true},          {"8bit", 0, false},    {"keep-partial", 0, false},
    {"salvage", 0, false},    {"threads", 0, true},       {"keep", 'k', false},  {"vector", 0, true},
};

}  // namespace

ParsedOptions parse_zarple_options(std::span<const std::string_view> arguments) {
    Parser p;
    bool options_end = false;
    const auto refuse = [](std::string why) { return ParsedOptions{std::nullopt, std::move(why)}; };
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view a = arguments[i];
        if (options_end || a == "-" || a.size() < 2 || a.front() != '-') {
            p.options.files.emplace_back(a);
            continue;
        }
        if (a == "--") {
            options_end = true;
            continue;
        }
        if (a.substr(0, 2) == "--") {
            const std::string_view body = a.substr(2);
            const auto equals = body.find('=');
            const std::string_view name = body.substr(0, equals);
            const LongOption* found = nullptr;
            for (const LongOption& option : long_options) {
                if (option.name == name) found = &option;
            }
            if (found == nullptr) {
                if (const std::string_view why = habit_refusal(name); !why.empty()) {
                    return refuse(std::string(a) + ": " + std::string(why));
                }
                return refuse("unknown option " + std::string(a));
            }
            if (!found->takes_value) {
                if (equals != std::string_view::npos) return refuse("--" + std::string(name) + " takes no value");
                if (found->flag != 0) {
                    p.flag(found->flag);
                } else if (name == "8bit") {
                    p.options.eight_bit = true;
                } else if (name == "keep-partial") {
                    p.options.keep_partial = true;
                } else {
                    p.options.salvage = true;
                }
                continue;
            }
            std::string value;
            if (equals != std::string_view::npos) {
                value = std::string(body.substr(equals + 1));
            } else if (i + 1 < arguments.size()) {
                value = std::string(arguments[++i]);
            } else {
                return refuse("--" + std::string(name) + " needs a value");
            }
            if (!p.value(name, value)) return refuse(p.error);
            continue;
        }
        // Short options, bundled: "-dc", "-oOUT", "-do OUT".
        for (std::size_t at = 1; at < a.size(); ++at) {
            const char c = a[at];
            if (c == 'o' || c == 'C' || c == 'T') {
                std::string value;
                if (at + 1 < a.size()) {
                    value = std::string(a.substr(at + 1));
                } else if (i + 1 < arguments.size()) {
                    value = std::string(arguments[++i]);
                } else {
                    return refuse(std::string("-") + c + " needs a value");
                }
                if (!p.value(std::string_view(&c, 1), value)) return refuse(p.error);
                break;
            }
            if (const std::string_view why = habit_refusal(c); !why.empty()) {
                return refuse(std::string(1, '-').append(1, c).append(": ").append(why));
            }
            if (!p.flag(c)) return refuse("unknown option -" + std::string(1, c));
        }
    }
    ZarpleOptions& o = p.options;
    if (o.help || o.version) return {std::move(o), {}};
    if (o.files.empty()) o.files.emplace_back("-");
    const bool mapping = o.mode == ZarpleMode::map;
    const bool writing = o.mode == ZarpleMode::map || o.mode == ZarpleMode::decode;
    if (writing && o.output && o.to_stdout) return refuse("-o and -c both name the output");
    if (writing && o.output && o.files.size() > 1) return refuse("-o names the output of one FILE only");
    if (writing && o.output && o.directory) return refuse("-o and -C both name where the output goes");
    if (o.salvage && o.mode != ZarpleMode::decode) return refuse("--salvage goes with -d");
    if (o.keep_partial && o.mode != ZarpleMode::decode) return refuse("--keep-partial goes with -d");
    if (mapping && o.vector) return refuse("--vector goes with -d, -t or -l");
    if (!mapping && (o.stored_name || o.date)) return refuse("--name and --date go with mapping, not with -d, -t or -l");
    if (o.stored_name && o.files.size() > 1) return refuse("--name names one FILE only");
    return {std::move(o), {}};
}

}  // namespace dezarple
