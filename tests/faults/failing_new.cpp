/*
 * Counts allocations made through the global operator new and makes those that a chosen rule picks
 * fail. Where operator new is replaced, its forms all lead to one of two allocate functions, which
 * ask fails() before they reach the C allocator. ScopedFailingAllocations stores the rule, clears
 * the counters and then raises the flag in_force; its destructor lowers the flag, after which
 * allocations pass uncounted. The rule, flag and counters are shared by the whole process, so two
 * scopes must not overlap.
 */
#include "failing_new.hpp"

// Under ThreadSanitizer operator new stays its runtime's (see the header).
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define DEZARPLE_KEEP_OPERATOR_NEW
#endif
#elif defined(__SANITIZE_THREAD__)
#define DEZARPLE_KEEP_OPERATOR_NEW
#endif

#include <atomic>
#include <cstdlib>
#include <new>

namespace dezarple::testing {
namespace {

std::atomic<bool> in_force{false};
FailingAllocations failing;  // written only while nothing is in force
std::atomic<std::size_t> made_count{0};
std::atomic<bool> struck_once{false};

// Runs inside operator new, so it must not allocate through it, or it would call itself without
// end. The acquire load pairs with the release store in the constructor: a thread that sees the
// flag up also sees the rule and the cleared counters.
[[maybe_unused]] bool fails(std::size_t size) {
    if (!in_force.load(std::memory_order_acquire)) return false;
    // fetch_add returns the count before the addition, so numbers start at 1: with at = 1 the
    // first allocation gets 0 + 1 and is struck. The addition is atomic, so no two threads share a
    // number and mode once strikes a single allocation.
    const std::size_t number = made_count.fetch_add(1, std::memory_order_relaxed) + 1;
    bool fail = false;
    switch (failing.mode) {
    case FailingAllocations::Mode::none:
        break;
    case FailingAllocations::Mode::once:
        fail = number == failing.at;
        break;
    case FailingAllocations::Mode::run_out:
        fail = number >= failing.at;
        break;
    case FailingAllocations::Mode::at_least:
        fail = size >= failing.at;
        break;
    }
    if (fail) struck_once.store(true, std::memory_order_relaxed);
    return fail;
}

}  // namespace

ScopedFailingAllocations::ScopedFailingAllocations(const FailingAllocations& in) {
    // The rule is a plain struct, so it and the counters must be written before the flag goes up;
    // the release store on the flag publishes them to other threads.
    failing = in;
    made_count.store(0, std::memory_order_relaxed);
    struck_once.store(false, std::memory_order_relaxed);
    in_force.store(true, std::memory_order_release);
}

// A thread already past the flag check may still read the rule, so threads that allocate should be
// finished before another scope rewrites it.
ScopedFailingAllocations::~ScopedFailingAllocations() { in_force.store(false, std::memory_order_release); }

std::size_t ScopedFailingAllocations::made() const { return made_count.load(std::memory_order_relaxed); }

bool ScopedFailingAllocations::struck() const { return struck_once.load(std::memory_order_relaxed); }

}  // namespace dezarple::testing

#ifndef DEZARPLE_KEEP_OPERATOR_NEW
// Every form is replaced: AddressSanitizer's runtime would keep any form
// left out for itself, outside the count.
namespace {

void* allocate(std::size_t size) {
    if (dezarple::testing::fails(size)) throw std::bad_alloc();
    // malloc(0) may return null, which would pass for running out of memory, so an empty request
    // takes one byte.
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}

void* allocate(std::size_t size, std::align_val_t alignment) {
    if (dezarple::testing::fails(size)) throw std::bad_alloc();
    const auto align = static_cast<std::size_t>(alignment);
    // aligned_alloc wants a size that is a multiple of the alignment.
    const std::size_t rounded = (size == 0 ? 1 : size + align - 1) / align * align;
    if (void* block = std::aligned_alloc(align, rounded)) return block;
    throw std::bad_alloc();
}

// The pack is empty or holds one alignment, which selects the matching allocate. Failures are
// counted there as for the throwing forms, and bad_alloc must be caught here because nothing may
// leave a noexcept function.
template <typename... Alignment>
void* allocate_or_null(std::size_t size, Alignment... alignment) noexcept {
    try {
        return allocate(size, alignment...);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate_or_null(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate_or_null(size); }
void* operator new(std::size_t size, std::align_val_t alignment) { return allocate(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return allocate(size, alignment); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate_or_null(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate_or_null(size, alignment);
}

// free takes blocks from both malloc and aligned_alloc, so the forms below can ignore size and
// alignment.
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
#endif
