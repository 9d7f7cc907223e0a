#pragma once

namespace dezarple {

// An opened file, or why it could not be opened.
struct OpenResult {
    int fd = -1;
    int error_number = 0;  // when fd < 0
};

}  // namespace dezarple
