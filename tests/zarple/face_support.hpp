#pragma once
// Running the built zarple in a fresh directory, directly or behind a shell
// that sets up its streams, and mapped-text files made by hand to restore.
#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

#include "mapped_text_builder.hpp"
#include "process.hpp"

namespace dezarple::testing {

inline ProcessResult zarple(const TempDir& dir, const std::vector<std::string>& arguments,
                            ProcessOptions options = {}) {
    options.directory = dir.path();
    return run_process(ZARPLE_PROGRAM, arguments, options);
}

// `script` run by sh in `dir`, with $Z the program.
inline ProcessResult shell(const TempDir& dir, const std::string& script, ProcessOptions options = {}) {
    options.directory = dir.path();
    // A script left waiting (a FIFO without its writer) is ended.
    if (options.timeout_seconds == 0) options.timeout_seconds = 60;
    options.environment.push_back(std::string("Z=") + ZARPLE_PROGRAM);
    options.environment.push_back("PATH=/usr/bin:/bin:/usr/sbin:/sbin");
    return run_process("/bin/sh", {"-c", script}, options);
}

// The same in a mount namespace of its own, where /dev is a fresh file
// system holding only the link /dev/stdout and the device /dev/null (bound
// from the system's): a script that names those paths there harms none of
// the system's, whatever the program does.
inline ProcessResult shell_with_private_dev(const TempDir& dir, const std::string& script, ProcessOptions options = {}) {
    options.environment.push_back("INNER=" + script);
    return shell(dir,
                 "touch .null && unshare -rm sh -c 'mount --bind /dev/null .null && mount -t tmpfs none /dev && "
                 "ln -s /proc/self/fd/1 /dev/stdout && touch /dev/null && mount --bind .null /dev/null && "
                 "umount .null && rm -f .null && eval \"$INNER\"'",
                 options);
}

// Whether such a namespace can be had here; the reason when not.
inline std::string no_private_dev(const TempDir& dir) {
    const ProcessResult probe = shell(dir, "unshare -rm sh -c 'mount -t tmpfs none /dev' 2>&1");
    return probe.status == 0 ? std::string() : "no private mount namespace here: " + probe.out;
}

// The date every hand-made file stores, and the time it gives under TZ=UTC.
inline constexpr const char* stored_date = "01/02/2000 03:04:06";
inline constexpr long long stored_time = 946'782'246;

// Data lines of 60 letters each (which the simple map leaves as they are),
// `count` of them, the line `i` made of letters from `i`.
inline std::vector<std::string> letter_lines(std::size_t count) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < count; ++i) {
        std::string line;
        for (std::size_t j = 0; j < 60; ++j) line += static_cast<char>('A' + (i * 7 + j) % 26);
        lines.push_back(line);
    }
    return lines;
}

inline std::string joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += line;
    return all;
}

// A whole file of those lines under `name`; the lines in `bad_check` fail
// their check, those in `bad_escape` end in the escape character.
inline std::string lines_file(const std::vector<std::string>& lines, const std::string& name,
                              const std::set<std::size_t>& bad_check = {},
                              const std::set<std::size_t>& bad_escape = {}) {
    std::string file = header(std::string(stored_date) + " " + name);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string payload = bad_escape.count(i) ? lines[i] + "~" : lines[i];
        file += data_line(payload, bad_check.count(i) ? 1 : 0) + "\n";
    }
    return file;
}

// The line number of data line `i`: nine header lines come first.
inline std::string line_of(std::size_t i) { return std::to_string(10 + i); }

inline bool present(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

inline long long mtime(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_mtim.tv_sec) : -1;
}

// The names in `dir`, sorted.
inline std::set<std::string> names_in(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

}  // namespace dezarple::testing
