#include "mapped_text/byte_stats.hpp"

#include <algorithm>

namespace dezarple {

void ByteStats::add(std::span<const unsigned char> bytes) {
    for (const unsigned char b : bytes) {
        ++counts[b];
        if (b == last) {
            ++run;
        } else {
            last = b;
            run = 1;
        }
        longest_run[b] = std::max(longest_run[b], run);
    }
    total += bytes.size();
}

}  // namespace dezarple
