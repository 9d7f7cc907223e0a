#pragma once
#include <cstddef>
#include <memory>
#include <new>

namespace dezarple {

// Memory that a file is read into, starting at a page boundary. The kernel
// copies cached pages with string moves, which on the machines measured
// (AMD Zen 3) run at a third of their speed into a destination a few bytes
// past a boundary, as large allocations are (after their header): each
// store then falls just ahead of the next loads in the low twelve bits of
// the address, which the processor takes for a dependence.
inline constexpr std::size_t page_alignment = 4096;

struct PageBlockDelete {
    void operator()(unsigned char* bytes) const { ::operator delete[](bytes, std::align_val_t{page_alignment}); }
};
using PageBlock = std::unique_ptr<unsigned char[], PageBlockDelete>;

// `size` bytes, not cleared; throws std::bad_alloc as new does.
inline PageBlock make_page_block(std::size_t size) {
    return PageBlock(new (std::align_val_t{page_alignment}) unsigned char[size]);
}

}  // namespace dezarple
