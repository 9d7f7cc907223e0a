#pragma once
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/file_handle.hpp"
#include "platform/std_console.hpp"

namespace dezarple {

// One line on a terminal's error stream that shows how far a long file
// has come: the bytes done, the total where it is known, and the rate.
// Nothing shows for the first second of a file, nor more often than a few
// times a second; the line is wiped before any message and at the file's end.
class Progress {
public:
    // Shows nothing unless `shown`, which the caller decides (a terminal,
    // not quiet). `err` is where the line is drawn.
    Progress(bool shown, FileHandle err);
    ~Progress() { clear(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // A new file, under `label`, of `total` bytes where that is known, read
    // in `passes` passes one after another.
    void start(const std::string& label, std::optional<std::uint64_t> total, unsigned passes = 1);
    // The bytes done over all passes so far. May be told from several
    // threads at once: the most done is shown, by whichever finds the line
    // free.
    void advance(std::uint64_t done);
    // Wipes the line, if one is shown.
    void clear();

private:
    void draw(double now);

    bool shown_;
    FileHandle err_;
    ConsoleForm form_;
    std::mutex mutex_;
    std::string label_;
    std::optional<std::uint64_t> total_;
    unsigned passes_ = 1;
    std::uint64_t done_ = 0;
    double started_ = 0;
    double drawn_at_ = 0;
    std::size_t width_ = 0;  // of the line shown, 0 for none
};

// "1.5 MiB", "999 B": a size as the line shows it.
std::string size_text(double bytes);

}  // namespace dezarple
