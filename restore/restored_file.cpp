#include "restore/restored_file.hpp"

#include <cerrno>

#include "common/reports.hpp"
#include "common/run_failure.hpp"
#include "platform/replace_file.hpp"
#include "platform/syscalls.hpp"

namespace dezarple {

class RestoredFile::Sink final : public ByteSink {
public:
    Sink(int fd, const std::string& name, Console& console)
        : fd_(fd), name_(name), console_(console) {}

    void write(std::span<const unsigned char> bytes) override {
        // After a failure nothing more can be kept; the report is made once.
        if (failed_) return;
        while (!bytes.empty()) {
            const auto written = sys::write(fd_, bytes.data(), bytes.size());
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) {
                failed_ = true;
                fail_system(console_, name_, written < 0 ? errno : ENOSPC);
            }
            bytes = bytes.subspan(static_cast<std::size_t>(written));
        }
    }

    void close() {
        const int fd = fd_;
        fd_ = -1;
        if (sys::close(fd) != 0 && !failed_) {
            failed_ = true;
            fail_system(console_, name_, errno);
        }
    }

    bool open() const { return fd_ >= 0; }

private:
    int fd_;
    const std::string& name_;
    Console& console_;
    bool failed_ = false;
};

RestoredFile::RestoredFile(Console& console, std::optional<FileIdentity> input)
    : console_(console), input_(input) {}

RestoredFile::~RestoredFile() { abandon(); }

OutputBuffer& RestoredFile::create(const std::string& name) {
    name_ = name;
    const ReplaceResult opened = open_replacing(name_, input_);
    if (opened.fd < 0) fail_named(console_, name_, opened.reason);
    sink_ = std::make_unique<Sink>(opened.fd, name_, console_);
    buffer_ = std::make_unique<OutputBuffer>(*sink_);
    return *buffer_;
}

void RestoredFile::close() {
    if (!sink_ || !sink_->open()) return;
    try {
        buffer_->flush();
    } catch (const RunFailure&) {
        sink_->close();  // the handle goes; its failure would add nothing
        throw;
    }
    sink_->close();
}

void RestoredFile::abandon() {
    try {
        close();
    } catch (const RunFailure&) {
        // Reported; the run is failing already.
    }
}

int RestoredFile::apply_stamp(PackedStamp stamp) { return dezarple::apply_stamp(name_, stamp); }

}  // namespace dezarple
