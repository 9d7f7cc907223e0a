#include "restore/restored_file.hpp"

#include <optional>
#include <utility>

#include "platform/replace_file.hpp"
#include "restore/date_stamp.hpp"

namespace dezarple {

RestoredFile::RestoredFile(std::optional<FileIdentity> input) : input_(input) {}

RestoredFile::~RestoredFile() { (void)abandon(); }

OutputBuffer& RestoredFile::create(const std::string& name) {
    name_ = name;
    // Its memory first: a run without enough leaves a file of that name
    // as it was.
    sink_ = std::make_unique<BehindSink>(name_, FailureKind::restored_file_write_failed,
                                         OutputBuffer::default_capacity);
    if (in_line_) sink_->write_in_line();
    buffer_ = std::make_unique<OutputBuffer>(*sink_);
    SysResult<ReplacedFile> opened = open_replacing(name_, input_);
    if (!opened) {
        const SysError& error = opened.error();
        const FailureKind kind =
            error.number == 0 ? FailureKind::restored_file_refused : FailureKind::restored_file_create_failed;
        throw Failed{file_failure(kind, name_, error.number, error.refusal)};
    }
    written_ = opened->identity;
    fd_ = std::move(opened->fd);
    sink_->attach(fd_.get());
    return *buffer_;
}

void RestoredFile::wait_written() {
    if (sink_) sink_->settle();
}

void RestoredFile::close_file() {
    sink_->stop();
    const SysStatus closed = fd_.close();
    // After a failed write, a failed close would add nothing.
    if (!closed && !sink_->failed()) {
        throw Failed{file_failure(FailureKind::restored_file_close_failed, name_, closed.error().number)};
    }
}

void RestoredFile::close() {
    if (!sink_ || !fd_) return;
    try {
        buffer_->flush();
        sink_->settle();
    } catch (...) {
        sink_->stop();
        (void)fd_.close();  // the handle goes; its failure would add nothing
        throw;
    }
    close_file();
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
