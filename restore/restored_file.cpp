#include "restore/restored_file.hpp"

#include <cerrno>
#include <new>
#include <optional>
#include <system_error>

#include "common/reports.hpp"
#include "common/run_failure.hpp"
#include "platform/replace_file.hpp"
#include "platform/syscalls.hpp"
#include "platform/write_behind.hpp"

namespace dezarple {

// Writes behind on a thread of its own where one can be started, so that
// decoding goes on while the last buffer is written; failures are reported
// here, on the caller's thread, in the order a plain write would meet them.
class RestoredFile::Sink final : public ByteSink {
public:
    Sink(const std::string& name, Console& console) : name_(name), console_(console) {}

    // The file it writes to, once open.
    void attach(int fd) { fd_ = fd; }

    void write(std::span<const unsigned char> bytes) override {
        // After a failure nothing more can be kept; the report is made once.
        if (failed_) return;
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
        fail_on(behind_ ? behind_->start(bytes) : write_all(fd_, bytes));
    }

    bool writes_behind() const override { return true; }

    void settle() override {
        if (!failed_ && behind_) fail_on(behind_->wait());
    }

    void close() {
        behind_.reset();
        const int fd = fd_;
        fd_ = -1;
        if (sys::close(fd) != 0 && !failed_) fail_on(errno);
    }

    bool open() const { return fd_ >= 0; }

private:
    void fail_on(int error_number) {
        if (error_number == 0) return;
        failed_ = true;
        fail_system(console_, name_, error_number);
    }

    int fd_ = -1;
    const std::string& name_;
    Console& console_;
    bool failed_ = false;
    bool tried_thread_ = false;
    std::optional<WriteBehind> behind_;
};

RestoredFile::RestoredFile(Console& console, std::optional<FileIdentity> input)
    : console_(console), input_(input) {}

RestoredFile::~RestoredFile() { abandon(); }

OutputBuffer& RestoredFile::create(const std::string& name) {
    name_ = name;
    // Its memory first: a run without enough leaves a file of that name
    // as it was.
    sink_ = std::make_unique<Sink>(name_, console_);
    buffer_ = std::make_unique<OutputBuffer>(*sink_);
    const ReplaceResult opened = open_replacing(name_, input_);
    if (opened.fd < 0) fail_named(console_, name_, opened.reason);
    written_ = opened.identity;
    sink_->attach(opened.fd);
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

void RestoredFile::abandon() {
    try {
        close();
    } catch (...) {
        // The run is failing already; its own failure is the one to report.
    }
}

int RestoredFile::apply_stamp(PackedStamp stamp) { return dezarple::apply_stamp(name_, written_, stamp); }

}  // namespace dezarple
