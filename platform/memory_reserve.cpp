#include "platform/memory_reserve.hpp"

#include <cstddef>
#include <cstdlib>

namespace dezarple {

bool room_to_throw() {
    // The runtime's reserve is made before main() runs, and nothing is
    // given back to the system in between: a block as large as it, got
    // now, shows that it was there to be made then. Not through operator
    // new, whose failure would be thrown; and even the nothrow form throws
    // inside.
    constexpr std::size_t runtime_reserve = 128 * 1024;
    void* probe = std::malloc(runtime_reserve);
    std::free(probe);
    return probe != nullptr;
}

}  // namespace dezarple
