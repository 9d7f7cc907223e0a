/*
 * Starts a program with its error stream on a pseudo-terminal and its other two streams on pipes,
 * and gathers what it writes until it ends. One thread feeds the input with pauses while the
 * calling thread polls the terminal and the output pipe and asks whether the child has ended.
 * After that the feeder is joined and what is left in both is read.
 */
#include "terminal_run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace dezarple::testing {
namespace {

[[noreturn]] void fail(const char* what) { throw std::runtime_error(std::string(what) + ": " + std::strerror(errno)); }

// Takes what is there to read from `fd` into `into`; false at its end.
bool drain(int fd, std::string& into) {
    char buffer[65536];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
        into.append(buffer, static_cast<std::size_t>(n));
        return true;
    }
    // Nothing to read just now (EAGAIN) counts as still open. A read of 0 bytes or another error,
    // such as the EIO that Linux gives once the slave side is closed, counts as the end.
    return n < 0 && errno == EAGAIN;
}

}  // namespace

TerminalRun run_on_terminal(const std::string& program, const std::vector<std::string>& arguments,
                            const std::string& directory, const std::string& input, int pieces,
                            std::chrono::milliseconds pause) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) fail("posix_openpt");
    const std::string slave_name = ::ptsname(master);
    // Closed on exec, or the child would keep a write end of its own input and never see it end.
    // The copies dup2 makes do not carry that flag.
    int in_pipe[2], out_pipe[2];
    if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0) fail("pipe");

    // All strings are built before the fork, since the child of a process with several threads
    // must not allocate before it calls execve.
    std::vector<std::string> argv_storage{program};
    argv_storage.insert(argv_storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : argv_storage) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string tz = "TZ=UTC", lang = "LANG=C";
    char* envp[] = {tz.data(), lang.data(), nullptr};

    const pid_t child = ::fork();
    if (child < 0) fail("fork");
    if (child == 0) {
        ::setsid();
        const int slave = ::open(slave_name.c_str(), O_RDWR);
        if (slave < 0) ::_exit(126);
        ::dup2(in_pipe[0], STDIN_FILENO);
        ::dup2(out_pipe[1], STDOUT_FILENO);
        ::dup2(slave, STDERR_FILENO);
        // This comes before execve, so a relative program path is looked up from the new
        // directory.
        if (::chdir(directory.c_str()) != 0) ::_exit(126);
        ::signal(SIGPIPE, SIG_DFL);
        ::execve(program.c_str(), argv.data(), envp);
        ::_exit(127);
    }
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    ::fcntl(out_pipe[0], F_SETFL, O_NONBLOCK);

    TerminalRun result;
    // A child that ends before its input is all fed must not end the test.
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous);
    // The feeding goes on beside the reading, so that neither waits on the other.
    std::thread feeder([&] {
        // The added 1 keeps a piece from being empty and the count within `pieces`, which must not
        // be 0: 10 bytes in 3 pieces go as 4, 4 and 2.
        const std::size_t piece = input.size() / static_cast<std::size_t>(pieces) + 1;
        for (std::size_t at = 0; at < input.size(); at += piece) {
            std::string_view part = std::string_view(input).substr(at, piece);
            while (!part.empty()) {
                const ssize_t n = ::write(in_pipe[1], part.data(), part.size());
                if (n <= 0) break;
                part.remove_prefix(static_cast<std::size_t>(n));
            }
            std::this_thread::sleep_for(pause);
        }
        ::close(in_pipe[1]);
    });
    bool out_open = true;
    int status = 0;
    for (;;) {
        // poll skips a negative descriptor, so a closed output no longer wakes it. The limit of 50
        // ms lets the check for the child's end come round even when nothing is written.
        pollfd polls[2] = {{master, POLLIN, 0}, {out_open ? out_pipe[0] : -1, POLLIN, 0}};
        ::poll(polls, 2, 50);
        drain(master, result.terminal);
        if (out_open) out_open = drain(out_pipe[0], result.out);
        if (::waitpid(child, &status, WNOHANG) == child) break;
    }
    feeder.join();
    ::sigaction(SIGPIPE, &previous, nullptr);
    while (drain(master, result.terminal)) {
    }
    while (out_open && drain(out_pipe[0], result.out)) {
    }
    ::close(master);
    ::close(out_pipe[0]);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

}  // namespace dezarple::testing
