#include "restore/discard_target.hpp"

namespace dezarple {

OutputBuffer& DiscardTarget::create(const std::string& created) {
    name_ = created;
    // A second create() replaces the buffer, but the count runs on.
    return buffer_.emplace(sink_);
}

void DiscardTarget::close() {
    if (buffer_) buffer_->flush();
}

std::optional<Failure> DiscardTarget::abandon() {
    if (buffer_) buffer_->flush();
    return std::nullopt;
}

void DiscardTarget::apply_stamp(PackedStamp) {}

void DiscardTarget::take_out(std::uint64_t, std::uint64_t count) {
    if (buffer_) buffer_->flush();
    sink_.counted -= count;
}

}  // namespace dezarple
