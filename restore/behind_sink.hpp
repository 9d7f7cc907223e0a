#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "format/failure.hpp"
#include "format/output_buffer.hpp"
#include "platform/file_handle.hpp"
#include "platform/write_behind.hpp"

namespace dezarple {

// Writes to one descriptor behind its producer, on a thread of its own
// where one can be started, so that decoding (or mapping) goes on while the
// last buffer is written: it keeps the buffer handed on and gives back its
// own. Failures are thrown on the caller's thread, in the order a plain
// write would meet them, as `write_failed` naming `name`; after one,
// nothing more is written and it is thrown once.
class BehindSink final : public ByteSink {
public:
    // Its buffer is made here, as large as the OutputBuffer's.
    BehindSink(const std::string& name, FailureKind write_failed, std::size_t capacity);
    ~BehindSink() override;

    // The descriptor it writes to, which must outlive the writing: stop()
    // before it is closed.
    void attach(FileHandle fd) { fd_ = fd; }
    // Never starts a thread: every write is made in line.
    void write_in_line() { tried_thread_ = true; }

    void write(std::span<const unsigned char> bytes) override;
    unsigned char* take(unsigned char* buffer, std::size_t size) override;

    // Waits for the bytes handed on; throws a failure to write them.
    void settle();
    // Nothing is in flight any more, and the thread is gone.
    void stop() { behind_.reset(); }

    bool failed() const { return failed_; }
    // The bytes handed on so far.
    std::uint64_t handed() const { return handed_; }
    // Once settled: `count` of them were taken out of the file again.
    void taken_out(std::uint64_t count) { handed_ -= count; }

private:
    void fail_on(const SysStatus& status);

    const std::string& name_;
    FailureKind write_failed_;
    FileHandle fd_ = no_file;
    bool failed_ = false;
    bool tried_thread_ = false;
    std::uint64_t handed_ = 0;
    std::unique_ptr<unsigned char[]> own_;
    // The buffer given back at the next take(): its own at first, then the
    // one written last.
    unsigned char* spare_;
    std::optional<WriteBehind> behind_;
};

}  // namespace dezarple
