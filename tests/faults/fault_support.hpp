#pragma once
// What the fault tests share: running the built program, what a directory
// holds afterwards and data that looks like a real file's; runs.hpp has
// the runs of the whole program in this process.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "process.hpp"
#include "runs.hpp"

namespace dezarple::testing {

// Whether this build runs under a sanitizer, whose runtime takes memory of
// its own (AddressSanitizer, ThreadSanitizer) or meets a file size limit
// before the program starts (ThreadSanitizer).
#if defined(__has_feature)
inline constexpr bool address_sanitized = __has_feature(address_sanitizer);
inline constexpr bool thread_sanitized = __has_feature(thread_sanitizer);
#else
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool address_sanitized = true;
#else
inline constexpr bool address_sanitized = false;
#endif
#if defined(__SANITIZE_THREAD__)
inline constexpr bool thread_sanitized = true;
#else
inline constexpr bool thread_sanitized = false;
#endif
#endif

// dezarple as shipped, or as built for tests, sharing its decoding as asked.
inline ProcessResult run_program(const std::filesystem::path& directory, const std::vector<std::string>& arguments,
                                 ProcessOptions options = {}) {
    options.directory = directory;
    return run_process(DEZARPLE_PROGRAM, arguments, options);
}
inline SharedResult run_program(const Sharing& sharing, const std::filesystem::path& directory,
                                const std::vector<std::string>& arguments, ProcessOptions options = {}) {
    return run_sharing(sharing, directory, arguments, std::move(options));
}

// Each entry in and below `directory` (by its path from there; links are
// not followed) with what it is: "file:" and its bytes (or, past 256 bytes,
// their count and a hash), "directory", "fifo", "socket", "link->" and where
// it points, or "other".
using Listing = std::map<std::string, std::string>;
Listing listing(const std::filesystem::path& directory);
std::string describe_file_bytes(std::string_view bytes);

// Bytes of every value in no pattern a decoder could lean on; the same for
// the same seed.
std::string pseudo_random_bytes(std::size_t count, std::uint32_t seed);

// The stamp the tests write ("01/02/2000 03:04:06") as seconds since the
// epoch in UTC, and the modification time of a file.
inline constexpr long long test_stamp_utc = 946782246;
long long modification_time(const std::filesystem::path& path);

}  // namespace dezarple::testing
