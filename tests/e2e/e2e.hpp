#pragma once
// Running the built dezarple in a fresh directory, with TZ fixed.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "dezarple/messages.hpp"
#include "process.hpp"

namespace dezarple::testing {

inline ProcessResult run_dezarple(const TempDir& dir, const std::vector<std::string>& arguments,
                                  ProcessOptions options = {}) {
    options.directory = dir.path();
    return run_process(DEZARPLE_PROGRAM, arguments, options);
}

// Standard output less the start-up text, which every run writes first.
inline std::string after_startup(const std::string& out) {
    const std::string_view startup = messages::startup_text();
    if (out.compare(0, startup.size(), startup) != 0) return "<no start-up text>" + out;
    return out.substr(startup.size());
}

inline bool path_exists(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

inline long long mtime_of(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return -1;
    return static_cast<long long>(info.st_mtim.tv_sec);
}

}  // namespace dezarple::testing
