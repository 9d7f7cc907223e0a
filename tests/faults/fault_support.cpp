/*
 * Describes what a run leaves on disk in a form that tests can compare, and produces repeatable
 * input bytes. listing() walks a directory tree and maps relative paths to descriptions, using
 * describe_file_bytes() for regular files, so one equality checks a whole tree.
 */
#include "fault_support.hpp"

#include <sys/stat.h>

#include <stdexcept>

namespace dezarple::testing {

namespace fs = std::filesystem;

std::string describe_file_bytes(std::string_view bytes) {
    if (bytes.size() <= 256) return "file:" + std::string(bytes);
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (const char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return "file:" + std::to_string(bytes.size()) + " bytes, hash " + std::to_string(hash);
}

Listing listing(const fs::path& directory) {
    Listing entries;
    for (const auto& entry : fs::recursive_directory_iterator(directory)) {
        // The status of the entry itself, not of a link's target, so a link is reported as a link
        // even when it dangles.
        const fs::file_status status = entry.symlink_status();
        std::string what = "other";
        if (fs::is_symlink(status)) {
            what = "link->" + fs::read_symlink(entry.path()).string();
        } else if (fs::is_regular_file(status)) {
            what = describe_file_bytes(read_file(entry.path()));
        } else if (fs::is_directory(status)) {
            what = "directory";
        } else if (fs::is_fifo(status)) {
            what = "fifo";
        } else if (fs::is_socket(status)) {
            what = "socket";
        }
        entries[entry.path().lexically_relative(directory).string()] = what;
    }
    return entries;
}

std::string pseudo_random_bytes(std::size_t count, std::uint32_t seed) {
    std::string bytes(count, '\0');
    // The + 1 matters for seed 0: a state of zero would stay zero through every shift and xor, and
    // all bytes would be zero.
    std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    for (auto& b : bytes) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        b = static_cast<char>(state >> 24);
    }
    return bytes;
}

long long modification_time(const fs::path& path) {
    struct stat info {};
    // lstat gives a link's own time instead of its target's; -1 reports failure, and fractions of
    // a second are dropped.
    if (::lstat(path.c_str(), &info) != 0) return -1;
    return static_cast<long long>(info.st_mtim.tv_sec);
}

}  // namespace dezarple::testing
