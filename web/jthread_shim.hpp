#pragma once
// Where the library has no std::jthread, the project's thread stands in
// for it in the sources that still name the standard one.
#include <version>
#if !defined(__cpp_lib_jthread)
#include "threads/thread.hpp"
namespace std {
using jthread = ::dezarple::Thread;
}  // namespace std
#endif
