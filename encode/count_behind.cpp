#include "encode/count_behind.hpp"

#include <new>
#include <system_error>

namespace dezarple {

CountBehind::CountBehind(bool beside) {
    if (!beside) return;
    try {
        thread_.emplace(ThreadUse::counting);
    } catch (const std::system_error&) {
        // No thread to spare: the blocks are added in line.
    } catch (const std::bad_alloc&) {
        // Nor the memory to start one.
    }
}

void CountBehind::start(std::span<const unsigned char> bytes) {
    if (!thread_) {
        stats_.add(bytes);
        return;
    }
    thread_->wait();
    pending_ = bytes;
    thread_->start(add_pending, this);
}

void CountBehind::wait() {
    if (thread_) thread_->wait();
}

void CountBehind::add_pending(void* self) {
    auto& behind = *static_cast<CountBehind*>(self);
    behind.stats_.add(behind.pending_);
}

}  // namespace dezarple
