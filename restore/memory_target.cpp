/*
 * Gathers restored bytes through an OutputBuffer into a vector, noting name, closing and stamp for
 * the caller to inspect.
 */
#include "restore/memory_target.hpp"

namespace dezarple {

OutputBuffer& MemoryTarget::create(const std::string& created) {
    name = created;
    return buffer_.emplace(sink_);
}

void MemoryTarget::close() {
    if (buffer_) buffer_->flush();
    closed = true;
}

std::optional<Failure> MemoryTarget::abandon() {
    // `closed` is not set here, unlike in close().
    if (buffer_) buffer_->flush();
    return std::nullopt;
}

void MemoryTarget::apply_stamp(PackedStamp applied) { stamp = applied; }

}  // namespace dezarple
