// Runs a command several times and prints the median wall time in seconds
// and the largest peak resident size in KiB of its runs, on one line:
//   measure RUNS [--in FILE] [--out FILE] [--fresh PATH] -- COMMAND ARGS...
// --in and --out redirect standard input and output; --fresh removes PATH
// before each run, so that every run writes a new file.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Options {
    int runs = 0;
    const char* in = nullptr;
    const char* out = nullptr;
    const char* fresh = nullptr;
    std::vector<char*> command;
};

bool parse(int argc, char** argv, Options& options) {
    if (argc < 4) return false;
    options.runs = std::atoi(argv[1]);
    int i = 2;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; i += 2) {
        if (i + 1 >= argc) return false;
        if (std::strcmp(argv[i], "--in") == 0) {
            options.in = argv[i + 1];
        } else if (std::strcmp(argv[i], "--out") == 0) {
            options.out = argv[i + 1];
        } else if (std::strcmp(argv[i], "--fresh") == 0) {
            options.fresh = argv[i + 1];
        } else {
            return false;
        }
    }
    for (++i; i < argc; ++i) options.command.push_back(argv[i]);
    options.command.push_back(nullptr);
    return options.runs > 0 && options.command.size() > 1;
}

void redirect(const char* path, int flags, int fd) {
    if (path == nullptr) return;
    const int opened = ::open(path, flags, 0644);
    if (opened < 0 || ::dup2(opened, fd) < 0) _exit(127);
    ::close(opened);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: measure RUNS [--in FILE] [--out FILE] [--fresh PATH] -- COMMAND ARGS...\n");
        return 2;
    }
    std::vector<double> seconds;
    long peak_kib = 0;
    for (int run = 0; run < options.runs; ++run) {
        if (options.fresh != nullptr) ::unlink(options.fresh);
        const auto started = std::chrono::steady_clock::now();
        const pid_t child = ::fork();
        if (child < 0) {
            std::perror("fork");
            return 2;
        }
        if (child == 0) {
            redirect(options.in, O_RDONLY, STDIN_FILENO);
            redirect(options.out, O_WRONLY | O_CREAT | O_TRUNC, STDOUT_FILENO);
            ::execvp(options.command[0], options.command.data());
            _exit(127);
        }
        int status = 0;
        struct rusage usage {};
        if (::wait4(child, &status, 0, &usage) != child) {
            std::perror("wait4");
            return 2;
        }
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        peak_kib = std::max(peak_kib, usage.ru_maxrss);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "measure: %s failed (status %d)\n", options.command[0], status);
            return 1;
        }
    }
    std::sort(seconds.begin(), seconds.end());
    std::printf("%.6f %ld\n", seconds[seconds.size() / 2], peak_kib);
    return 0;
}
