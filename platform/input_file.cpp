#include "platform/input_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string_view>

#include "platform/syscalls.hpp"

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

// The one entry of `directory` that matches `part` ignoring case.
std::optional<std::string> single_match(const std::string& directory, std::string_view part) {
    DIR* listing = ::opendir(directory.c_str());
    if (listing == nullptr) return std::nullopt;
    std::optional<std::string> found;
    int matches = 0;
    while (const dirent* entry = ::readdir(listing)) {
        if (same_ignoring_ascii_case(entry->d_name, part)) {
            ++matches;
            found = entry->d_name;
        }
    }
    ::closedir(listing);
    if (matches != 1) return std::nullopt;
    return found;
}

// The existing path that `name` denotes on a case-blind file system.
std::optional<std::string> find_ignoring_case(std::string_view name) {
    if (name.size() >= 2 && name[1] == ':') name.remove_prefix(2);
    const bool from_root = !name.empty() && (name[0] == '/' || name[0] == '\\');
    std::string path = from_root ? "/" : "";
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view part = name.substr(start, end - start);
        start = end + 1;
        if (part.empty()) continue;
        std::string next;
        if (part == "." || part == "..") {
            next = part;
        } else {
            const auto match = single_match(path.empty() ? "." : path, part);
            if (!match) return std::nullopt;
            next = *match;
        }
        if (!path.empty() && path.back() != '/') path += '/';
        path += next;
    }
    if (path.empty()) return std::nullopt;
    return path;
}

OpenResult open_for_reading(const std::string& path) {
    const int fd = sys::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return {-1, errno};
    struct stat info {};
    int error = 0;
    if (sys::fstat(fd, &info) != 0) {
        error = errno;
    } else if (S_ISDIR(info.st_mode)) {
        error = EISDIR;  // as the platform it was made for refuses to open one
    } else {
        return {fd, 0};
    }
    sys::close(fd);
    return {-1, error};
}

}  // namespace

OpenResult open_input(const std::string& name) {
    const OpenResult first = open_for_reading(name);
    if (first.fd >= 0 || first.error_number != ENOENT) return first;
    const auto found = find_ignoring_case(name);
    if (!found) return first;
    // The file that was found is the one the user meant: its own failure says more.
    return open_for_reading(*found);
}

}  // namespace dezarple
