#include "restore/restored_name.hpp"

#include <algorithm>

namespace dezarple {

std::optional<std::string> restored_file_name(std::string_view stored) {
    if (stored.size() >= 2 && stored[1] == ':') stored.remove_prefix(2);
    if (const auto separator = stored.find_last_of("/\\"); separator != std::string_view::npos) {
        stored.remove_prefix(separator + 1);
    }
    const bool control = std::any_of(stored.begin(), stored.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F;
    });
    if (stored.empty() || stored == "." || stored == ".." || control) return std::nullopt;
    return std::string(stored);
}

}  // namespace dezarple
