#pragma once
// Deterministic source data for the benchmarks: nothing large is stored.
#include <cstddef>
#include <string>

namespace dezarple::bench {

// Uniformly random bytes, the same for the same size and seed.
std::string random_bytes(std::size_t size, unsigned seed = 1);

// English-like text in lines of varying length, the same for the same size.
std::string text_bytes(std::size_t size, unsigned seed = 1);

// The mapped-text file of `data`, stored as OUT.BIN.
std::string mapped_text_of(const std::string& data);

}  // namespace dezarple::bench
