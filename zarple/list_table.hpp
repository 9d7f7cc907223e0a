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
    std::string lines;   // "ok", "N repaired", or the first line that fails: "line N", or "unreadable"
    std::string record;  // "ok", how the file fails it, "no record", or "-" when not reached
    // Size and CRC-32 recorded and found, "N XXXXXXXX", for -l -v; empty
    // when there are none.
    std::string recorded;
    std::string found;
};

// The table: a header, a line per file and, for several, a total line; the
// columns aligned, the size on the right. `verbose` adds what the record
// holds and what the file gave.
std::string list_table(const std::vector<ListRow>& rows, bool verbose = false);

}  // namespace dezarple
