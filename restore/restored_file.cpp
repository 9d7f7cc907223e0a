#include "restore/restored_file.hpp"

#include <array>
#include <new>
#include <optional>
#include <system_error>
#include <utility>

#include "common/reports.hpp"
#include "common/run_failure.hpp"
#include "platform/error_text.hpp"
#include "platform/file_writer.hpp"
#include "platform/replace_file.hpp"
#include "platform/unique_fd.hpp"
#include "platform/write_behind.hpp"

namespace dezarple {

// Writes behind on a thread of its own where one can be started, so that
// decoding goes on while the last buffer is written; failures are reported
// here, on the caller's thread, in the order a plain write would meet them.
class RestoredFile::Sink final : public ByteSink {
public:
    Sink(const std::string& name, Console& console) : name_(name), console_(console) {}

    // The file it writes to, once open.
    void attach(UniqueFd fd) { fd_ = std::move(fd); }

    void write(std::span<const unsigned char> bytes) override {
        // After a failure nothing more can be kept; the report is made once.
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
        fail_on(behind_ ? behind_->start(bytes) : write_all(fd_.get(), bytes));
    }

    bool writes_behind() const override { return true; }

    void settle() override {
        if (!failed_ && behind_) fail_on(behind_->wait());
    }

    void close() {
        behind_.reset();
        const SysStatus closed = fd_.close();
        if (!failed_) fail_on(closed);
    }

    bool open() const { return static_cast<bool>(fd_); }

private:
    void fail_on(const SysStatus& status) {
        if (status) return;
        failed_ = true;
        fail_system(console_, name_, status.error().number);
    }

    UniqueFd fd_;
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
    SysResult<ReplacedFile> opened = open_replacing(name_, input_);
    if (!opened) {
        std::array<char, 256> text;
        fail_named(console_, name_, error_text(opened.error(), text));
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

void RestoredFile::abandon() {
    try {
        close();
    } catch (...) {
        // The run is failing already; its own failure is the one to report.
    }
}

int RestoredFile::apply_stamp(PackedStamp stamp) { return dezarple::apply_stamp(name_, written_, stamp) ? 0 : 255; }

}  // namespace dezarple
