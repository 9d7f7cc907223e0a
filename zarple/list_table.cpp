#include "zarple/list_table.hpp"

#include <algorithm>
#include <array>

#include "format/display.hpp"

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
    if (rows.size() > 1) {
        // Built by appending: GCC 12 warns falsely of overlapping copies in
        // a literal added to a string.
        std::string count(1, '(');
        count.append(std::to_string(rows.size())).append(" files)");
        lines.push_back({std::to_string(total), "", all_ok ? "ok" : "failed", "", count});
    }
    // Aligned by the columns a terminal gives each cell, not its bytes.
    std::array<std::size_t, 5> width{};
    for (const Line& line : lines) {
        for (std::size_t i = 0; i < width.size(); ++i) width[i] = std::max(width[i], display_width(line[i]));
    }
    std::string text;
    for (const Line& line : lines) {
        std::string out;
        out.append(width[0] - display_width(line[0]), ' ');
        out.append(line[0]);
        for (std::size_t i = 1; i < line.size(); ++i) {
            out.append(2, ' ');
            out.append(line[i]);
            // The last column needs no padding.
            if (i + 1 < line.size()) out.append(width[i] - display_width(line[i]), ' ');
        }
        while (!out.empty() && out.back() == ' ') out.pop_back();
        text.append(out);
        text.push_back('\n');
    }
    return text;
}

}  // namespace dezarple
