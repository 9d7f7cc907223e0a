#include "platform/input_file_seam.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "format/names.hpp"
#include "platform/posix/syscalls.hpp"

namespace dezarple {
namespace {

// Whether the entry's name, ended by its NUL, is `part` ignoring ASCII
// case: most entries differ in their first bytes, and are left there
// without their length being taken.
bool same_ignoring_ascii_case(const char* name, std::string_view part) {
    const auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    for (std::size_t i = 0; i < part.size(); ++i) {
        if (name[i] == '\0' || fold(name[i]) != fold(part[i])) return false;
    }
    return name[part.size()] == '\0';
}

// A listing's read: a directory of 30,000 entries in five of them.
constexpr std::size_t listing_block = 256 * 1024;

// The entries of `directory` that match `part` ignoring case, read from
// its whole listing; none when it cannot be listed in full.
std::vector<std::string> listed_matches(const std::string& directory, std::string_view part) {
    const UniqueFd listing(sys::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC));
    if (!listing) return {};
    // Not cleared: only what the system writes into it is read.
    const auto block = std::make_unique_for_overwrite<unsigned char[]>(listing_block);
    std::vector<std::string> found;
    for (;;) {
        const ssize_t got = sys::getdents64(listing.get(), block.get(), listing_block);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return {};
        if (got == 0) return found;
        for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
            dirent64 entry_head;
            const std::size_t name_at = offsetof(dirent64, d_name);
            std::memcpy(&entry_head, block.get() + at, name_at);
            const auto* name = reinterpret_cast<const char*>(block.get() + at + name_at);
            if (same_ignoring_ascii_case(name, part)) found.emplace_back(name);
            if (entry_head.d_reclen == 0) return {};
            at += entry_head.d_reclen;
        }
    }
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The most names a part is tried under before its directory is listed: a
// name asked for costs about what a listing spends on two entries, and a
// directory's size shows roughly how many it holds (some 16 to 32 bytes
// each, on the common file systems); never more than for ten letters.
std::size_t most_spellings(const struct stat& directory) {
    const auto entries = static_cast<std::uint64_t>(directory.st_size > 0 ? directory.st_size : 0) / 32;
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(entries / 2, 16, 1024));
}

// What asking for each spelling of `part` by name, in the directory open as
// `directory`, shows of its listing: the one entry that matches, or none;
// empty when only the listing can tell. An entry that matches ignoring
// ASCII case is one of these spellings; where several are found, the file
// system may itself ignore case and find one entry under each, so the
// listing decides, and so it does where a name cannot be asked for.
std::optional<std::vector<std::string>> asked_matches(int directory, std::string_view part, std::size_t most) {
    std::vector<std::size_t> letters;
    for (std::size_t i = 0; i < part.size(); ++i) {
        if (is_ascii_letter(part[i])) letters.push_back(i);
    }
    // A part without letters has one spelling, and a file system that folds
    // more than ASCII could find an entry the listing would not match.
    if (letters.empty() || letters.size() >= 64 || (std::uint64_t{1} << letters.size()) > most) {
        return std::nullopt;
    }
    std::string spelling(part);
    std::optional<std::string> found;
    for (std::uint64_t mask = 0; mask < (std::uint64_t{1} << letters.size()); ++mask) {
        for (std::size_t bit = 0; bit < letters.size(); ++bit) {
            const char c = spelling[letters[bit]];
            const char lower = static_cast<char>(c | 0x20);
            spelling[letters[bit]] = (mask >> bit & 1) != 0 ? static_cast<char>(lower - 0x20) : lower;
        }
        struct stat info {};
        if (sys::fstatat(directory, spelling.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;
            return std::nullopt;
        }
        if (found) return std::nullopt;
        found = spelling;
    }
    if (!found) return std::vector<std::string>{};
    return std::vector<std::string>{std::move(*found)};
}

// The entries of `directory` that match `part` ignoring case; none when it
// cannot be listed in full. In a large directory, asking for the few
// spellings of a part costs far less than listing every entry.
std::vector<std::string> matches_of(const std::string& directory, std::string_view part) {
    {
        // Opened as a listing opens it, so that a directory that could not
        // be listed finds nothing here either.
        const UniqueFd listing(sys::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC));
        if (!listing) return {};
        struct stat info {};
        if (sys::fstat(listing.get(), &info) == 0) {
            if (auto asked = asked_matches(listing.get(), part, most_spellings(info))) return std::move(*asked);
        }
    }
    return listed_matches(directory, part);
}

}  // namespace

CaseBlindMatch find_ignoring_case(std::string_view name) {
    name.remove_prefix(drive_prefix_length(name));
    const bool from_root = !name.empty() && is_directory_separator(name[0]);
    std::string path = from_root ? "/" : "";
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of(directory_separators, start);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view part = name.substr(start, end - start);
        start = end + 1;
        if (part.empty()) continue;
        const std::string prefix = path.empty() || path.back() == '/' ? path : path + '/';
        if (part == "." || part == "..") {
            path = prefix + std::string(part);
            continue;
        }
        std::vector<std::string> matches = matches_of(path.empty() ? "." : path, part);
        if (matches.empty()) return {};
        if (matches.size() > 1) {
            std::sort(matches.begin(), matches.end());
            for (auto& match : matches) match.insert(0, prefix);
            return {std::nullopt, std::move(matches)};
        }
        path = prefix + matches.front();
    }
    if (path.empty()) return {};
    return {std::move(path), {}};
}

SysResult<UniqueFd> open_for_reading(const std::string& path) {
    UniqueFd fd(sys::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
    if (!fd) return failed_with(errno);
    struct stat info {};
    if (sys::fstat(fd.get(), &info) != 0) return failed_with(errno);
    // As the platform it was made for refuses to open one.
    if (S_ISDIR(info.st_mode)) return failed_with(EISDIR);
    return fd;
}

}  // namespace dezarple
