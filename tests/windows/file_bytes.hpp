#pragma once
// Whole files read and written as bytes, for the Windows tests (the POSIX
// helpers of the other suites are not built there).
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace dezarple {

inline std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace dezarple
