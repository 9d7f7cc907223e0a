#include "restore/restored_file.hpp"

#include <new>
#include <optional>
#include <system_error>
#include <utility>

#include "platform/file_writer.hpp"
#include "platform/replace_file.hpp"
#include "platform/unique_fd.hpp"
#include "platform/write_behind.hpp"

namespace dezarple {

// Writes behind on a thread of its own where one can be started, so that
// decoding goes on while the last buffer is written; failures are thrown
// here, on the caller's thread, in the order a plain write would meet them.
class RestoredFile::Sink final : public ByteSink {
public:
    explicit Sink(const std::string& name) : name_(name) {}

    // The file it writes to, once open.
    void attach(UniqueFd fd) { fd_ = std::move(fd); }

    void write(std::span<const unsigned char> bytes) override {
        // After a failure nothing more can be kept; it is thrown once.
        if (failed_) return;
        if (!behind_ && !tried_thread_) {
            tried_thread_ = true;
            try {
                behind_.emplace(fd_.get());
            } catch (const std::system_error&) {
                // No thread to spare: the writes are made in line.
            } catch (const std::bad_alloc&) {
                // Nor the memory to start one.
            }
        }
        fail_on(behind_ ? behind_->start(bytes) : write_all(fd_.get(), bytes), FailureKind::restored_file_write_failed);
    }

    bool writes_behind() const override { return true; }

    void settle() override {
        if (!failed_ && behind_) fail_on(behind_->wait(), FailureKind::restored_file_write_failed);
    }

    // After a failed write, a failed close would add nothing.
    void close() {
        behind_.reset();
        const SysStatus closed = fd_.close();
        if (!failed_) fail_on(closed, FailureKind::restored_file_close_failed);
    }

    bool open() const { return static_cast<bool>(fd_); }

private:
    void fail_on(const SysStatus& status, FailureKind kind) {
        if (status) return;
        failed_ = true;
        throw Failed{file_failure(kind, name_, status.error().number)};
    }

    UniqueFd fd_;
    const std::string& name_;
    bool failed_ = false;
    bool tried_thread_ = false;
    std::optional<WriteBehind> behind_;
};

RestoredFile::RestoredFile(std::optional<FileIdentity> input) : input_(input) {}

RestoredFile::~RestoredFile() { (void)abandon(); }

OutputBuffer& RestoredFile::create(const std::string& name) {
    name_ = name;
    // Its memory first: a run without enough leaves a file of that name
    // as it was.
    sink_ = std::make_unique<Sink>(name_);
    buffer_ = std::make_unique<OutputBuffer>(*sink_);
    SysResult<ReplacedFile> opened = open_replacing(name_, input_);
    if (!opened) {
        const SysError& error = opened.error();
        const FailureKind kind =
            error.number == 0 ? FailureKind::restored_file_refused : FailureKind::restored_file_create_failed;
        throw Failed{file_failure(kind, name_, error.number, error.refusal)};
    }
    written_ = opened->identity;
    sink_->attach(std::move(opened->fd));
    return *buffer_;
}

void RestoredFile::close() {
    if (!sink_ || !sink_->open()) return;
    try {
        buffer_->finish();
    } catch (...) {
        sink_->close();  // the handle goes; its failure would add nothing
        throw;
    }
    sink_->close();
}

std::optional<Failure> RestoredFile::abandon() {
    try {
        close();
    } catch (Failed& failed) {
        return failed.failure;
    } catch (...) {
        // Nothing else is thrown by a close; were it, the run is failing already.
    }
    return std::nullopt;
}

void RestoredFile::apply_stamp(PackedStamp stamp) {
    if (const SysStatus applied = dezarple::apply_stamp(name_, written_, stamp); !applied) {
        throw Failed{file_failure(FailureKind::stamp_not_applied, name_, applied.error().number, applied.error().refusal)};
    }
}

}  // namespace dezarple
