#include "zarple/progress.hpp"

#include <algorithm>
#include <cstdio>

#include "format/display.hpp"
#include "platform/file_writer.hpp"
#include "platform/std_streams.hpp"
#include "zarple/face.hpp"

namespace dezarple {
namespace {

// Not more often: a redraw costs the terminal more than it tells.
constexpr double redraw_every = 0.25;
// Only a file that takes longer is worth a line.
constexpr double shown_after = 1.0;
// Counted in bytes; a longer label is cut here and gets "..." after it.
constexpr std::size_t longest_label = 40;

}  // namespace

// Divides by 1024 until the value is below 1024 or the last unit is reached: 1536 gives "1.5 KiB".
std::string size_text(double bytes) {
    static constexpr const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    std::size_t unit = 0;
    while (bytes >= 1024 && unit + 1 < std::size(units)) {
        bytes /= 1024;
        ++unit;
    }
    char text[32];
    if (unit == 0) {
        std::snprintf(text, sizeof text, "%.0f B", bytes);
    } else {
        std::snprintf(text, sizeof text, "%.1f %s", bytes, units[unit]);
    }
    return text;
}

Progress::Progress(bool shown, FileHandle err) : shown_(shown), err_(err), form_(text_form_of(err)) {}

void Progress::start(const std::string& label, std::optional<std::uint64_t> total, unsigned passes) {
    clear();
    if (!shown_) return;
    const std::lock_guard lock(mutex_);
    label_ = shown(label);
    if (display_width(label_) > longest_label) label_ = std::string(first_columns(label_, longest_label)) + "...";
    total_ = total;
    passes_ = std::max(passes, 1u);
    done_ = 0;
    started_ = monotonic_seconds();
    drawn_at_ = 0;
}

void Progress::advance(std::uint64_t done) {
    if (!shown_) return;
    const std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock) return;
    done_ = std::max(done_, done);
    const double now = monotonic_seconds();
    if (now - started_ < shown_after || now - drawn_at_ < redraw_every) return;
    draw(now);
}

void Progress::draw(double now) {
    drawn_at_ = now;
    const double seconds = now - started_;
    // Each pass counts the file's bytes afresh.
    std::uint64_t done = done_;
    unsigned pass = 1;
    if (total_ && *total_ > 0) {
        while (pass < passes_ && done > *total_) {
            done -= *total_;
            ++pass;
        }
    }
    std::string line = "zarple: " + label_ + ": " + size_text(static_cast<double>(done));
    if (total_ && *total_ > 0) {
        char percent[16];
        std::snprintf(percent, sizeof percent, " (%.0f%%)",
                      100.0 * static_cast<double>(done) / static_cast<double>(*total_));
        line += " of " + size_text(static_cast<double>(*total_)) + percent;
    }
    if (passes_ > 1) line += ", pass " + std::to_string(pass) + " of " + std::to_string(passes_);
    line += ", " + size_text(static_cast<double>(done_) / seconds) + "/s";
    // Blanks wipe what a longer line left, one a column; no escape sequence
    // is needed.
    const std::size_t width = display_width(line);
    if (width < width_) line.append(width_ - width, ' ');
    width_ = width;
    (void)write_shown(err_, "\r" + line, form_);
}

void Progress::clear() {
    const std::lock_guard lock(mutex_);
    if (width_ == 0) return;
    std::string wipe = "\r";
    wipe.append(width_, ' ');
    wipe += '\r';
    width_ = 0;
    (void)write_shown(err_, wipe, form_);
}

}  // namespace dezarple
