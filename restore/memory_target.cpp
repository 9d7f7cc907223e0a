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

void MemoryTarget::abandon() {
    if (buffer_) buffer_->flush();
}

int MemoryTarget::apply_stamp(PackedStamp applied) {
    stamp = applied;
    return 0;
}

}  // namespace dezarple
