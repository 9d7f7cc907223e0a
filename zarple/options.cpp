#include "zarple/options.hpp"

#include <vector>

#include "version.hpp"
#include "mapped_text/format.hpp"

namespace dezarple {

std::string zarple_usage() {
    static constexpr char text[] =
        "Usage: zarple [-o OUT] [--name NAME] [--date \"MM/DD/YYYY HH:MM:SS\"] FILE\n"
        "Maps FILE into a mapped-text file that DEZARPLE restores byte for byte.\n"
        "\n"
        "  FILE         the file to map; - reads standard input (--name is then needed)\n"
        "  -o OUT       write to OUT (- for standard output); by default the output is\n"
        "               FILE's base name with the extension .ASC, in this directory\n"
        "  --name NAME  the name the file is restored under (default: FILE's base name)\n"
        "  --date DATE  the local date and time it is restored with, as\n"
        "               \"MM/DD/YYYY HH:MM:SS\" (default: FILE's modification time)\n"
        "  --8bit       the smallest file, with code characters above 0x7E where\n"
        "               that saves room\n"
        "  --help       print this text\n"
        "\n"
        "zarple ";
    return text + std::string(version) + "\n";
}

namespace {

constexpr int first_stamp_year = 1980;
constexpr int last_stamp_year = 1980 + 127;

// Takes an option's value: "--name=X", "-oX", or the next argument.
bool take_value(std::span<const std::string_view> arguments, std::size_t& i,
                std::string_view option, std::string& value, std::string& error) {
    const std::string_view argument = arguments[i];
    if (argument.size() > option.size()) {
        const std::string_view rest = argument.substr(option.size());
        value = std::string(rest.front() == '=' ? rest.substr(1) : rest);
        return true;
    }
    if (i + 1 == arguments.size()) {
        error = std::string(option) + " needs a value";
        return false;
    }
    value = std::string(arguments[++i]);
    return true;
}

bool is_option(std::string_view argument, std::string_view name) {
    if (argument.substr(0, name.size()) != name) return false;
    if (argument.size() == name.size()) return true;
    // "-oOUT" for the short option, "--name=NAME" for the long ones.
    return name.size() == 2 || argument[name.size()] == '=';
}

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

int days_in_month(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

}  // namespace

bool stamp_year_fits(int year) { return year >= first_stamp_year && year <= last_stamp_year; }

std::optional<DateTime> parse_stamp_date(std::string_view text) {
    DateTime t;
    const bool formed = take_number(text, 1, 2, t.month) && take_char(text, '/') &&
                        take_number(text, 1, 2, t.day) && take_char(text, '/') &&
                        take_number(text, 4, 4, t.year) && take_char(text, ' ') &&
                        take_number(text, 1, 2, t.hour) && take_char(text, ':') &&
                        take_number(text, 2, 2, t.minute) && take_char(text, ':') &&
                        take_number(text, 2, 2, t.second) && text.empty();
    if (!formed || !stamp_year_fits(t.year) || t.month < 1 || t.month > 12 || t.day < 1 ||
        t.day > days_in_month(t.year, t.month) || t.hour > 23 || t.minute > 59 || t.second > 59) {
        return std::nullopt;
    }
    return t;
}

std::string_view base_name(std::string_view path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string mapped_text_name(std::string_view name) {
    const auto dot = name.find_last_of('.');
    if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
    return std::string(name) + "." + format::default_extension;
}

ParsedOptions parse_zarple_options(std::span<const std::string_view> arguments) {
    ZarpleOptions options;
    std::vector<std::string> files;
    bool options_end = false;
    std::string error;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view a = arguments[i];
        if (options_end || a == "-" || a.empty() || a.front() != '-') {
            files.emplace_back(a);
        } else if (a == "--") {
            options_end = true;
        } else if (a == "--help" || a == "-h") {
            options.help = true;
        } else if (a == "--8bit") {
            options.eight_bit = true;
        } else if (is_option(a, "-o") || is_option(a, "--output")) {
            std::string value;
            if (!take_value(arguments, i, a.substr(0, 2) == "--" ? "--output" : "-o", value, error)) {
                return {std::nullopt, error};
            }
            if (value.empty()) return {std::nullopt, "the output name is empty"};
            options.output = value;
        } else if (is_option(a, "--name")) {
            std::string value;
            if (!take_value(arguments, i, "--name", value, error)) return {std::nullopt, error};
            options.stored_name = value;
        } else if (is_option(a, "--date")) {
            std::string value;
            if (!take_value(arguments, i, "--date", value, error)) return {std::nullopt, error};
            options.date = parse_stamp_date(value);
            if (!options.date) {
                return {std::nullopt, "--date needs a date and time \"MM/DD/YYYY HH:MM:SS\" in the "
                                      "years 1980 to 2107, not \"" + value + "\""};
            }
        } else {
            return {std::nullopt, "unknown option " + std::string(a)};
        }
    }
    if (options.help) return {options, {}};
    if (files.empty()) return {std::nullopt, "no FILE to map"};
    if (files.size() > 1) return {std::nullopt, "only one FILE can be mapped at a time"};
    options.source = files.front();
    return {options, {}};
}

}  // namespace dezarple
