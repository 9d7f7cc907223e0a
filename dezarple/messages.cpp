/*
 * Builds the messages that hold the version or names found at run time; the two fixed texts are
 * views of strings built once, while the list of matches is made anew and owned by the caller.
 */
#include "dezarple/messages.hpp"

#include <string>

#include "version.hpp"

namespace dezarple::messages {

// The string is built on the first call and kept, so the view stays valid after the return; that
// first call can throw std::bad_alloc, which run() catches.
std::string_view startup_text() {
    // Nine texts, each followed by a line end.
    static const std::string text = std::string("DEZARPLE ") + version +
                                    " - restores a file from its mapped-text form\n"
                                    "Free software, offered with no warranty of any kind.\n"
                                    "\nThis program converts a file that has been mapped by the ZARPLE.EXE program\n"
                                    "back from ASCII into its original binary form.\n\n"
                                    "Have an idea for another small utility? We would like to hear it:\n"
                                    "propose it on the DEZARPLE issue tracker.\n"
                                    "This is a test copy. If anything goes wrong, please report it\n"
                                    "on the DEZARPLE issue tracker, with the file that shows it.\n"
                                    "Thank you for testing.\n";
    return text;
}

std::string_view version_text() {
    static const std::string text = std::string("DEZARPLE ") + version + "\n";
    return text;
}

std::string several_matches(const std::vector<std::string>& matches) {
    std::string reason = "several files match when case is ignored: ";
    for (std::size_t i = 0; i < matches.size(); ++i) {
        // The comma goes before each name but the first, so "a.asc" and "A.ASC" end the text as
        // "a.asc, A.ASC".
        if (i > 0) reason += ", ";
        reason += matches[i];
    }
    return reason;
}

}  // namespace dezarple::messages
