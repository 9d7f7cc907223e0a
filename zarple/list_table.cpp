#include "zarple/list_table.hpp"

#include <algorithm>
#include <array>

#include "format/display.hpp"

namespace dezarple {

std::string list_table(const std::vector<ListRow>& rows, bool verbose) {
    using Line = std::vector<std::string>;
    const auto line_of = [&](Line line, const std::string& recorded, const std::string& found) {
        if (verbose) {
            // Before the names, which may hold blanks.
            line.insert(line.begin() + 4, {recorded, found});
        }
        return line;
    };
    std::vector<Line> lines{
        line_of({"size", "date and time", "lines", "record", "stored name", "file"}, "recorded", "found")};
    std::uint64_t total = 0;
    bool all_ok = true;
    for (const ListRow& row : rows) {
        lines.push_back(line_of({std::to_string(row.size), row.date, row.lines, row.record, row.stored, row.file},
                                row.recorded.empty() ? "-" : row.recorded, row.found.empty() ? "-" : row.found));
        total += row.size;
        const bool lines_pass = row.lines == "ok" || row.lines.ends_with(" repaired");
        all_ok = all_ok && lines_pass && (row.record == "ok" || row.record == "no record");
    }
    if (rows.size() > 1) {
        // Built by appending: GCC 12 warns falsely of overlapping copies in
        // a literal added to a string.
        std::string files(1, '(');
        files.append(std::to_string(rows.size())).append(" files)");
        lines.push_back(line_of({std::to_string(total), "", all_ok ? "ok" : "failed", "", "", files}, "", ""));
    }
    // Aligned by the columns a terminal gives each cell, not its bytes.
    std::vector<std::size_t> width(lines[0].size());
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
