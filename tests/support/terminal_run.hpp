#pragma once
// Runs a program with its error stream on a pseudo-terminal, its standard
// input fed from a pipe piece by piece, as slowly as a test asks.
#include <chrono>
#include <string>
#include <vector>

namespace dezarple::testing {

struct TerminalRun {
    int status = -1;        // exit status, or 128 + signal number
    std::string terminal;   // every byte the error stream showed
    std::string out;        // standard output (a pipe)
};

// `input` is written in `pieces` parts, `pause` apart, then closed.
TerminalRun run_on_terminal(const std::string& program, const std::vector<std::string>& arguments,
                            const std::string& directory, const std::string& input, int pieces,
                            std::chrono::milliseconds pause);

}  // namespace dezarple::testing
