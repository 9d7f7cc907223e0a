#pragma once
#include <string_view>

namespace dezarple {

// Where the program's messages go. The run writes through this so that tests
// and fuzzers can capture them in memory.
class Console {
public:
    virtual ~Console() = default;
    virtual void out(std::string_view bytes) = 0;
    // Anything already written with out() is shown before this.
    virtual void err(std::string_view bytes) = 0;
};

}  // namespace dezarple
