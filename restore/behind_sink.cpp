#include "restore/behind_sink.hpp"

#include <new>
#include <system_error>
#include <utility>

#include "platform/file_writer.hpp"

namespace dezarple {

BehindSink::BehindSink(const std::string& name, FailureKind write_failed, std::size_t capacity)
    : name_(name),
      write_failed_(write_failed),
      own_(std::make_unique_for_overwrite<unsigned char[]>(capacity)),
      spare_(own_.get()) {}

BehindSink::~BehindSink() = default;

void BehindSink::fail_on(const SysStatus& status) {
    if (status) return;
    failed_ = true;
    throw Failed{file_failure(write_failed_, name_, status.error().number)};
}

void BehindSink::write(std::span<const unsigned char> bytes) {
    if (failed_) return;
    handed_ += bytes.size();
    if (behind_) fail_on(behind_->wait());
    fail_on(write_all(fd_, bytes));
}

unsigned char* BehindSink::take(unsigned char* buffer, std::size_t size) {
    if (failed_) return buffer;
    if (!behind_ && !tried_thread_) {
        tried_thread_ = true;
        try {
            behind_.emplace(fd_);
        } catch (const std::system_error&) {
            // No thread to spare: the writes are made in line.
        } catch (const std::bad_alloc&) {
            // Nor the memory to start one.
        }
    }
    if (!behind_) {
        write({buffer, size});
        return buffer;
    }
    handed_ += size;
    // The buffer written before this one is free once start() returns.
    fail_on(behind_->start({buffer, size}));
    return std::exchange(spare_, buffer);
}

void BehindSink::settle() {
    if (!failed_ && behind_) fail_on(behind_->wait());
}

}  // namespace dezarple
