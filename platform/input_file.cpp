#include "platform/input_file.hpp"

#include <cerrno>
#include <utility>

#include "platform/input_file_seam.hpp"

namespace dezarple {
namespace {

bool found(const SysResult<UniqueFd>& opened) { return opened || opened.error().number != ENOENT; }

// A name through a file that is no directory, or too long to be a name,
// holds no file either; only the classic name's own failure is reported so.
bool found_instead(const SysResult<UniqueFd>& opened) {
    return found(opened) && opened.error().number != ENOTDIR && opened.error().number != ENAMETOOLONG;
}

}  // namespace

InputLookup open_input(const std::string& name, const std::vector<std::string>& alternatives) {
    SysResult<UniqueFd> first = open_for_reading(name);
    if (found(first)) return {std::move(first), name, {}};
    CaseBlindMatch match = find_ignoring_case(name);
    // The file that was found is the one the user meant: its own failure says more.
    if (match.path) return {open_for_reading(*match.path), name, {}};
    for (const std::string& alternative : alternatives) {
        if (alternative == name) continue;  // tried first
        SysResult<UniqueFd> opened = open_for_reading(alternative);
        if (found_instead(opened)) return {std::move(opened), alternative, {}};
    }
    return {std::move(first), name, std::move(match.several)};
}

}  // namespace dezarple
