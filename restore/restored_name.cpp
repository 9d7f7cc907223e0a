#include "restore/restored_name.hpp"

#include <algorithm>

#include "format/names.hpp"

namespace dezarple {

std::optional<std::string> restored_file_name(std::string_view stored) {
    const std::string_view leaf = name_leaf(stored);
    const bool control = std::any_of(leaf.begin(), leaf.end(), [](char c) {
        return is_control_character(static_cast<unsigned char>(c));
    });
    if (leaf.empty() || leaf == "." || leaf == ".." || control) return std::nullopt;
    return std::string(leaf);
}

}  // namespace dezarple
