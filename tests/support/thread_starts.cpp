#include "thread_starts.hpp"

#include <cerrno>
#include <system_error>

namespace dezarple::testing {
namespace {

// The seam takes a plain function pointer, so the counts live here.
ThreadRefusals refusals;
std::atomic<int> decoding{0};
std::atomic<int> writing{0};
std::atomic<int> refused{0};

void count_and_refuse(ThreadUse use) {
    const bool decodes = use == ThreadUse::decoding;
    const int nth = ++(decodes ? decoding : writing);
    const int from = decodes ? refusals.decoding_from : refusals.writing_from;
    if (from > 0 && nth >= from) {
        ++refused;
        // What std::thread throws when the system cannot start another.
        throw std::system_error(EAGAIN, std::generic_category(), "thread start refused");
    }
}

ThreadStartCheck counting(ThreadRefusals given) {
    refusals = given;
    decoding = writing = refused = 0;
    return count_and_refuse;
}

}  // namespace

ScopedThreadStarts::ScopedThreadStarts(ThreadRefusals given) : check_(counting(given)) {}

ScopedThreadStarts::~ScopedThreadStarts() { refusals = {}; }

ThreadStarts ScopedThreadStarts::counts() const { return {decoding, writing, refused}; }

}  // namespace dezarple::testing
