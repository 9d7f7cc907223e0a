#pragma once
// Running the built dezarple in a fresh directory, with TZ fixed: as it is
// shipped, or as built for tests, its decoding shared as the test asks.
#include <sys/stat.h>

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
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

inline long long mtime_of(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return -1;
    return static_cast<long long>(info.st_mtim.tv_sec);
}

}  // namespace dezarple::testing
