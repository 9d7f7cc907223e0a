#include "platform/arguments.hpp"

namespace dezarple {

std::vector<std::string> program_arguments(int argc, char** argv) {
    if (argc <= 1) return {};
    return std::vector<std::string>(argv + 1, argv + argc);
}

std::vector<std::string_view> argument_views(int argc, char** argv, std::vector<std::string>& /*storage*/) {
    if (argc <= 1) return {};
    return std::vector<std::string_view>(argv + 1, argv + argc);
}

std::size_t directory_part_length(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string_view::npos ? 0 : slash + 1;
}

void use_utf8_names() {}

bool names_are_utf8() { return false; }

}  // namespace dezarple
