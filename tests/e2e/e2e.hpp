/*
 * Runs the program for the end-to-end tests and lets them look at what it left on disk. Both
 * run_dezarple overloads set the working directory to the given TempDir, so a bare name such as
 * IN.ASC resolves there. The overload with a Sharing goes through run_sharing instead of
 * run_process.
 */
#pragma once
// Running the built dezarple in a fresh directory, with TZ fixed: as it is
// shipped, or as built for tests, its decoding shared as the test asks.
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include <string>
#include <vector>

#include "process.hpp"
#include "runs.hpp"

namespace dezarple::testing {

inline ProcessResult run_dezarple(const TempDir& dir, const std::vector<std::string>& arguments,
                                  ProcessOptions options = {}) {
    options.directory = dir.path();
    return run_process(DEZARPLE_PROGRAM, arguments, options);
}

inline SharedResult run_dezarple(const Sharing& sharing, const TempDir& dir, const std::vector<std::string>& arguments,
                                 ProcessOptions options = {}) {
    return run_sharing(sharing, dir.path(), arguments, std::move(options));
}

inline bool path_exists(const std::filesystem::path& path) {
    std::error_code ignored;
    // Looks at the name itself, so a dangling link exists. An error other than not found also
    // gives true.
    return std::filesystem::symlink_status(path, ignored).type() != std::filesystem::file_type::not_found;
}

#ifdef _WIN32
inline long long mtime_of(const std::filesystem::path& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
    const auto ticks = static_cast<long long>((static_cast<unsigned long long>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                                              data.ftLastWriteTime.dwLowDateTime);
    // FILETIME counts 100 ns units from 1601, Unix time seconds from 1970: 126444736000000000
    // ticks give 1000000000.
    return (ticks - 116'444'736'000'000'000LL) / 10'000'000LL;
}
#else
inline long long mtime_of(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return -1;
    return static_cast<long long>(info.st_mtim.tv_sec);
}
#endif

}  // namespace dezarple::testing
