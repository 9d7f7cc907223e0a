#include "encode/read_ahead.hpp"

#include <new>
#include <system_error>

namespace dezarple {

ReadAhead::ReadAhead(ByteSource& source, std::span<unsigned char> memory, bool ahead)
    : source_(source), memory_(memory) {
    const std::size_t half = memory.size() / 2;
    halves_[0] = memory.first(half);
    halves_[1] = memory.subspan(half, half);
    if (!ahead) return;
    try {
        thread_.emplace(ThreadUse::reading);
    } catch (const std::system_error&) {
        // No thread to spare: the caller reads, a whole block at a time.
    } catch (const std::bad_alloc&) {
        // Nor the memory to start one.
    }
}

void ReadAhead::read_pending(void* self) {
    auto& ahead = *static_cast<ReadAhead*>(self);
    ahead.got_ = ahead.source_.read(ahead.halves_[ahead.reading_]);
}

std::span<const unsigned char> ReadAhead::next() {
    if (!thread_) return memory_.first(source_.read(memory_));
    if (ended_) return {};
    if (!in_flight_) {
        thread_->start(read_pending, this);
        in_flight_ = true;
    }
    in_flight_ = false;
    thread_->wait();
    const std::span<const unsigned char> read = halves_[reading_].first(got_);
    if (read.empty()) {
        ended_ = true;
        return {};
    }
    reading_ ^= 1;
    thread_->start(read_pending, this);
    in_flight_ = true;
    return read;
}

}  // namespace dezarple
