/*
 * Runs a program as a child process with its streams on pipes, and gives tests scratch directories
 * and whole-file reads and writes. run_process forks, sets up streams, directory and limits in the
 * child, then feeds and drains the pipes in one poll loop until each is closed, and only then
 * collects the exit status. Failures in the parent are thrown with the text of errno, while the
 * child can only report its own through exit codes.
 */
#include "process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace dezarple::testing {
namespace {

// Reads errno, so call it straight after the call that failed.
[[noreturn]] void fail(const char* what) {
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

ProcessResult run_process(const std::string& program, const std::vector<std::string>& arguments,
                          const ProcessOptions& options) {
    int out_pipe[2], err_pipe[2], in_pipe[2], third_pipe[2];
    // Close-on-exec keeps the program from inheriting spare pipe ends; a write end left open in it
    // would hold back the end of file the parent waits for. The copies dup2 makes do not carry the
    // flag.
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0 || pipe2(in_pipe, O_CLOEXEC) != 0 ||
        pipe2(third_pipe, O_CLOEXEC) != 0) {
        fail("pipe");
    }
    std::vector<std::string> argv_storage{program};
    argv_storage.insert(argv_storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv, envp;
    // The pointers lead into the stored strings, so argv_storage must be complete before this and
    // stay unchanged until the exec.
    for (auto& a : argv_storage) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_storage = options.environment;
    for (auto& e : env_storage) envp.push_back(e.data());
    envp.push_back(nullptr);

    const pid_t child = fork();
    if (child < 0) fail("fork");
    if (child == 0) {
        dup2(in_pipe[0], STDIN_FILENO);
        dup2(out_pipe[1], STDOUT_FILENO);
        // When merged, both streams share one pipe and land in result.out in the order written;
        // result.err stays empty.
        dup2(options.merge_error ? out_pipe[1] : err_pipe[1], STDERR_FILENO);
        if (options.third_stream) {
            // Kept open across exec, whether dup2 moves it or finds it there.
            if (third_pipe[1] != 3) dup2(third_pipe[1], 3);
            fcntl(3, F_SETFD, 0);
        }
        // Comes before the exec, so a relative program path is looked up from this directory.
        // _exit leaves without flushing stdio buffers copied from the parent.
        if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(126);
        // Zero is a real limit; a negative value leaves the inherited one. Soft and hard limits
        // are set alike, and in the child, so this process keeps its own.
        if (options.file_size_limit >= 0) {
            const struct rlimit limit{static_cast<rlim_t>(options.file_size_limit),
                                      static_cast<rlim_t>(options.file_size_limit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (options.address_space_limit >= 0) {
            const struct rlimit limit{static_cast<rlim_t>(options.address_space_limit),
                                      static_cast<rlim_t>(options.address_space_limit)};
            setrlimit(RLIMIT_AS, &limit);
        }
        // An ignored signal stays ignored across exec, so the default is put back first.
        signal(SIGPIPE, SIG_DFL);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    // The parent must drop its copies of the write ends, or its reads would never see end of file.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    close(third_pipe[1]);

    ProcessResult result;
    std::string_view to_send = options.standard_input;
    int in_fd = in_pipe[1];
    // With nothing to send, the child finds end of file at once.
    if (to_send.empty()) {
        close(in_fd);
        in_fd = -1;
    }
    std::string* sinks[3] = {&result.out, &result.err, &result.third};
    int fds[3] = {out_pipe[0], err_pipe[0], third_pipe[0]};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
    bool killed = false;
    while (fds[0] >= 0 || fds[1] >= 0 || fds[2] >= 0 || in_fd >= 0) {
        // -1 waits without limit: used when no timeout is set, and after the kill, when only the
        // closing of the pipes is awaited.
        int wait_ms = -1;
        if (options.timeout_seconds > 0 && !killed) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                // A hung child: its pipes close once it is gone.
                kill(child, SIGKILL);
                killed = true;
            } else {
                wait_ms = static_cast<int>(left.count());
            }
        }
        // poll skips negative descriptors and gives them no events, so closed streams can keep
        // their places here.
        pollfd polls[4] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}, {fds[2], POLLIN, 0}, {in_fd, POLLOUT, 0}};
        if (poll(polls, 4, wait_ms) < 0) {
            if (errno == EINTR) continue;
            fail("poll");
        }
        for (int i = 0; i < 3; ++i) {
            // Any event counts, as a hang-up may come without POLLIN; the read then returns the
            // remaining bytes or 0.
            if (fds[i] < 0 || polls[i].revents == 0) continue;
            char buffer[65536];
            const ssize_t n = read(fds[i], buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                close(fds[i]);
                fds[i] = -1;
            }
        }
        if (in_fd >= 0 && polls[3].revents != 0) {
            const ssize_t n = write(in_fd, to_send.data(), to_send.size());
            if (n > 0) to_send.remove_prefix(static_cast<std::size_t>(n));
            if (n <= 0 || to_send.empty()) {
                close(in_fd);
                in_fd = -1;
            }
        }
    }
    int status = 0;
    if (wait4(child, &status, 0, &result.usage) < 0) fail("wait4");
    // A child ended by a signal gives 128 plus its number, so one killed at the timeout gives 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "dezarple-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's, so pattern holds the real path afterwards.
    if (mkdtemp(pattern.data()) == nullptr) fail("mkdtemp");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Tests may leave read-only directories behind; give the owner access back.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // Access is added before the increment descends into the directory. Links are passed over
        // because permissions would follow them and change a target outside the tree.
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        }
    }
    std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace dezarple::testing
