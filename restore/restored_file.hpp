#pragma once
#include <memory>
#include <optional>
#include <string>

#include "platform/file_identity.hpp"
#include "platform/unique_fd.hpp"
#include "restore/behind_sink.hpp"
#include "restore/restore_target.hpp"

namespace dezarple {

// The restored file in the current directory. Its failures name it.
class RestoredFile final : public RestoreTarget {
public:
    // `input` is the file being read, which is never replaced.
    explicit RestoredFile(std::optional<FileIdentity> input);
    ~RestoredFile() override;

    OutputBuffer& create(const std::string& name) override;
    void wait_written() override;
    void write_in_line() override { in_line_ = true; }
    void close() override;
    std::optional<Failure> abandon() override;
    void apply_stamp(PackedStamp stamp) override;

private:
    void close_file();

    std::optional<FileIdentity> input_;
    std::string name_;
    FileIdentity written_{};  // the file created, which alone is dated
    UniqueFd fd_;  // outlives the sink, whose thread writes to it
    std::unique_ptr<OutputBuffer> buffer_;
    bool in_line_ = false;
    std::unique_ptr<BehindSink> sink_;  // goes first: its thread may be writing from the buffer's memory
};

}  // namespace dezarple
