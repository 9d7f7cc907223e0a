#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace dezarple {

// One file as -l shows it.
struct ListRow {
    std::string file;    // as the command line named it
    std::string stored;  // the stored name, "-" when the stamp was not read
    std::string date;    // "MM/DD/YYYY HH:MM:SS", "-" likewise
    std::uint64_t size = 0;
    std::string lines;   // "ok", or the first line that fails: "line N", or "unreadable"
};

// The table: a header, a line per file and, for several, a total line; the
// columns aligned, the size on the right.
std::string list_table(const std::vector<ListRow>& rows);

}  // namespace dezarple
