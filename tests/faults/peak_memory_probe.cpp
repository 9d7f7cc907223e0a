// peak_memory_probe REPORT PROGRAM [ARGUMENT...]
// Runs PROGRAM and writes its peak resident size in KiB to REPORT; exits
// with its status. A child's ru_maxrss also counts the pages it shared with
// its parent at fork, so a test that measured its own children directly
// would measure itself; this small process stands between.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s REPORT PROGRAM [ARGUMENT...]\n", argv[0]);
        return 2;
    }
    const pid_t child = fork();
    if (child < 0) return 3;
    if (child == 0) {
        execv(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (wait4(child, &status, 0, &usage) != child) return 3;
    std::FILE* report = std::fopen(argv[1], "w");
    if (report == nullptr) return 3;
    const bool written = std::fprintf(report, "%ld\n", usage.ru_maxrss) > 0;
    if (std::fclose(report) != 0 || !written) return 3;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
