#include "encode/split_read.hpp"

#include <exception>
#include <new>
#include <system_error>

namespace dezarple {
namespace {

// Below this, a second thread costs more than it saves.
constexpr std::size_t least_split = 32 * 1024;

}  // namespace

SplitRead::SplitRead(ByteSource& source) : source_(source) {
    try {
        thread_.emplace(ThreadUse::reading);
    } catch (const std::system_error&) {
        // No thread to spare: one reads it all.
    } catch (const std::bad_alloc&) {
        // Nor the memory to start one.
    }
}

std::size_t SplitRead::read_fully(ByteSource& source, std::uint64_t offset, std::span<unsigned char> into) {
    std::size_t done = 0;
    while (done < into.size()) {
        const std::size_t got = source.read_at(offset + done, into.subspan(done));
        if (got == 0) break;
        done += got;
    }
    return done;
}

void SplitRead::read_second(void* self) {
    auto& split = *static_cast<SplitRead*>(self);
    split.second_got_ = read_fully(split.source_, split.second_at_, split.second_);
}

std::size_t SplitRead::read_at(std::uint64_t offset, std::span<unsigned char> into) {
    if (!thread_ || into.size() < least_split) return read_fully(source_, offset, into);
    const std::size_t half = into.size() / 2;
    second_at_ = offset + half;
    second_ = into.subspan(half);
    thread_->start(read_second, this);
    std::size_t first = 0;
    try {
        first = read_fully(source_, offset, into.first(half));
    } catch (...) {
        // The second half is written into `into` until the thread is done.
        try {
            thread_->wait();
        } catch (...) {
        }
        throw;
    }
    thread_->wait();
    return first < half ? first : half + second_got_;
}

}  // namespace dezarple
