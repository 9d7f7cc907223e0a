#pragma once
// Runs a built program as a child process and collects what it left.
#include <filesystem>
#include <string>
#include <vector>
#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace dezarple::testing {

#ifdef _WIN32
// Not measured there: tests of memory use skip on Windows.
struct rusage {
    long ru_maxrss = 0;
};
#endif

struct ProcessResult {
    int status = -1;  // exit status, or 128 + signal number
    std::string out;
    std::string err;
    std::string third;  // what the child wrote on descriptor 3, when it had one
    struct rusage usage {};
};

struct ProcessOptions {
    std::filesystem::path directory;          // the child's working directory
    std::vector<std::string> environment{"TZ=UTC", "LANG=C"};
    long file_size_limit = -1;                // RLIMIT_FSIZE in bytes, when >= 0
    long address_space_limit = -1;            // RLIMIT_AS in bytes, when >= 0
    std::string standard_input;               // fed to the child, then closed
    bool merge_error = false;                 // the error stream joins standard output
    int timeout_seconds = 0;                  // when > 0, the child is killed after that long
    bool third_stream = false;                // the child may write on descriptor 3 too
    bool utf8_arguments = false;              // Windows: the arguments are UTF-8, not code page 437
};

ProcessResult run_process(const std::string& program, const std::vector<std::string>& arguments,
                          const ProcessOptions& options);

// A fresh directory under the system's temporary folder, removed at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace dezarple::testing
