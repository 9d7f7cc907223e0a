#include "dezarple/input_name.hpp"

#include <algorithm>

#include "format/format.hpp"
#include "format/names.hpp"

namespace dezarple {
namespace {

constexpr std::size_t max_directory = 129;
constexpr std::size_t max_base = 8;

}  // namespace

std::string compose_input_name(std::string_view argument) {
    std::string upper(argument);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });

    // This view and those cut from it point into upper, which must stay unchanged while they are
    // used.
    const std::string_view name = upper;
    const std::size_t drive_end = drive_prefix_length(name);
    const std::string_view leaf = name_leaf(name);
    // The extension holds its dot, so any dot in the leaf means there is one.
    if (leaf.find('.') != std::string_view::npos) return upper;

    // The directory is what lies between drive and leaf, with its closing separator.
    const std::size_t directory_length = name.size() - drive_end - leaf.size();
    const std::string_view directory = name.substr(drive_end, std::min(directory_length, max_directory));
    std::string composed(name.substr(0, drive_end));
    composed += directory;
    // Cutting at 129 can lose the closing separator; without a new one the base name would run
    // into the directory.
    if (!directory.empty() && !is_directory_separator(directory.back())) composed += '\\';
    // LONGFILENAME becomes LONGFILE.ASC.
    composed += leaf.substr(0, max_base);
    composed += '.';
    composed += format::default_extension;
    return composed;
}

std::vector<std::string> typed_input_names(std::string_view argument) {
    const std::size_t last_separator = argument.find_last_of(directory_separators);
    const std::size_t leaf_start = last_separator == std::string_view::npos ? 0 : last_separator + 1;
    // The search starts at the leaf, so a dot in a directory does not count: "dir.d/file" still
    // gives "dir.d/file.ASC" and "dir.d/file.asc".
    if (argument.find('.', leaf_start) != std::string_view::npos) return {std::string(argument)};
    const std::string typed(argument);
    return {typed + "." + format::default_extension, typed + ".asc"};
}

}  // namespace dezarple
