#pragma once

namespace dezarple {

// Thrown once a failure has been reported; it unwinds to the entry, which
// prints nothing more and returns the status.
struct RunFailure {
    int status;
};

}  // namespace dezarple
