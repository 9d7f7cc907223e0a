/*
 * Turns rows into an aligned text table. All cells, header and total included, become strings
 * before the column widths are measured, because a long total can widen a column that the rows
 * alone would leave narrower.
 */
#include "zarple/list_table.hpp"

#include <algorithm>
#include <array>

namespace dezarple {

std::string list_table(const std::vector<ListRow>& rows) {
    using Line = std::array<std::string, 5>;
    std::vector<Line> lines{{"size", "date and time", "lines", "stored name", "file"}};
    std::uint64_t total = 0;
    bool all_ok = true;
    for (const ListRow& row : rows) {
        lines.push_back({std::to_string(row.size), row.date, row.lines, row.stored, row.file});
        total += row.size;
        all_ok = all_ok && row.lines == "ok";
    }
    // A total for one row would only repeat it; with no rows the header stands alone.
    if (rows.size() > 1) {
        lines.push_back({std::to_string(total), "", all_ok ? "ok" : "failed", "",
                         "(" + std::to_string(rows.size()) + " files)"});
    }
    std::array<std::size_t, 5> width{};
    for (const Line& line : lines) {
        for (std::size_t i = 0; i < width.size(); ++i) width[i] = std::max(width[i], line[i].size());
    }
    std::string text;
    for (const Line& line : lines) {
        // Padding goes in front here: "12" under "size" gets 4 - 2 = 2 blanks.
        std::string out(width[0] - line[0].size(), ' ');
        out += line[0];
        for (std::size_t i = 1; i < line.size(); ++i) {
            out += "  ";
            out += line[i];
            // The last column needs no padding.
            if (i + 1 < line.size()) out.append(width[i] - line[i].size(), ' ');
        }
        while (!out.empty() && out.back() == ' ') out.pop_back();
        text += out + "\n";
    }
    return text;
}

}  // namespace dezarple
