#include "restore/restored_name.hpp"

#include "format/names.hpp"

namespace dezarple {

std::optional<std::string> restored_file_name(std::string_view stored) {
    const std::string_view leaf = name_leaf(stored);
    if (leaf_fault(leaf) != LeafFault::none) return std::nullopt;
    return std::string(leaf);
}

}  // namespace dezarple
