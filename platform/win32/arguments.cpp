#include "platform/arguments.hpp"

#include <windows.h>
#include <shellapi.h>

#include "format/names.hpp"
#include "platform/win32/win32.hpp"

namespace dezarple {

std::vector<std::string> program_arguments(int argc, char** argv) {
    // argv went through the ANSI code page; the wide line did not.
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) {
        if (argc <= 1) return {};
        return std::vector<std::string>(argv + 1, argv + argc);
    }
    struct Free {
        LPWSTR* list;
        ~Free() { ::LocalFree(list); }
    } const owned{wide};
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i) arguments.push_back(win32::narrow_name(wide[i]));
    return arguments;
}

std::vector<std::string_view> argument_views(int argc, char** argv, std::vector<std::string>& storage) {
    storage = program_arguments(argc, argv);
    return std::vector<std::string_view>(storage.begin(), storage.end());
}

std::size_t directory_part_length(std::string_view path) {
    const std::size_t drive = drive_prefix_length(path);
    const std::size_t separator = path.find_last_of(directory_separators);
    return separator == std::string_view::npos || separator < drive ? drive : separator + 1;
}

void use_utf8_names() { win32::set_utf8_names(); }

bool names_are_utf8() { return win32::utf8_names(); }

}  // namespace dezarple
