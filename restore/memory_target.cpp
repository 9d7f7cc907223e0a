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

void MemoryTarget::take_out(std::uint64_t offset, std::uint64_t count) {
    if (buffer_) buffer_->flush();
    const auto from = bytes.begin() + static_cast<std::ptrdiff_t>(offset);
    bytes.erase(from, from + static_cast<std::ptrdiff_t>(count));
}

}  // namespace dezarple
