#include "platform/input_file_seam.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string_view>
#include <utility>

#include "format/names.hpp"
#include "platform/posix/syscalls.hpp"

namespace dezarple {
namespace {

bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

struct CloseListing {
    void operator()(DIR* listing) const { sys::closedir(listing); }  // read only: nothing to lose
};

// The entries of `directory` that match `part` ignoring case; none when it
// cannot be listed in full.
std::vector<std::string> matches_of(const std::string& directory, std::string_view part) {
    const std::unique_ptr<DIR, CloseListing> listing(sys::opendir(directory.c_str()));
    if (!listing) return {};
    std::vector<std::string> found;
    for (;;) {
        errno = 0;
        const dirent* entry = sys::readdir(listing.get());
        if (entry == nullptr) break;
        if (same_ignoring_ascii_case(entry->d_name, part)) found.emplace_back(entry->d_name);
    }
    if (errno != 0) return {};
    return found;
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
