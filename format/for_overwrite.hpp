#pragma once
// An array whose bytes are left as they are, to be written before they are
// read: the standard library's where it has it, else the same over new[].
#include <cstddef>
#include <memory>
#include <type_traits>
#include <version>

namespace dezarple {

template <typename T>
    requires std::is_unbounded_array_v<T>
std::unique_ptr<T> make_unique_for_overwrite(std::size_t n) {
#if defined(__cpp_lib_smart_ptr_for_overwrite)
    return std::make_unique_for_overwrite<T>(n);
#else
    return std::unique_ptr<T>(new std::remove_extent_t<T>[n]);
#endif
}

}  // namespace dezarple
