#include "platform/arguments.hpp"

#include <windows.h>
#include <shellapi.h>

#include "format/cp437.hpp"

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
    for (int i = 1; i < count; ++i) {
        std::string bytes;
        for (const wchar_t* c = wide[i]; *c != L'\0'; ++c) bytes += static_cast<char>(cp437_name_byte(*c));
        arguments.push_back(std::move(bytes));
    }
    return arguments;
}

}  // namespace dezarple
