#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_handle.hpp"
#include "platform/file_identity.hpp"
#include "platform/placed_file.hpp"
#include "restore/behind_sink.hpp"
#include "restore/restore_target.hpp"

namespace dezarple {

// A file an earlier part of the same run put into place, and what it was
// made from: never replaced by a later part, which would lose it.
struct MadeFile {
    FileIdentity identity{};
    // What it was made from, as the caller named it: kept by the caller for
    // as long as the list, so that a run of many files holds no copy.
    const std::string* from = nullptr;
};

// The files an earlier part of the same run put into place, each found by
// its identity at once, however many there are.
class MadeFiles {
public:
    // Room for one more, so that add() takes no memory: a run grows it by
    // doubling, copying the list a few times, not once for each file.
    void reserve_one_more();
    // Once reserve_one_more() has made room.
    void add(const MadeFile& made) noexcept;
    // The first file added with that identity, if any.
    const MadeFile* find(const FileIdentity& identity) const noexcept;
    std::size_t size() const { return files_.size(); }

private:
    std::size_t home(const FileIdentity& identity) const noexcept;
    void index(std::uint32_t at) noexcept;

    std::vector<MadeFile> files_;
    // Where each identity is found: one more than its place in files_, 0
    // where none is; a power of two of them, at least twice the room in
    // files_, so that a search ends soon at a free one.
    std::vector<std::uint32_t> slots_;
};

// How a restored file is put into its directory.
struct Placement {
    FileHandle directory = no_file;    // held open by the caller, for the target's lifetime
    std::optional<std::string> leaf;   // the name to write, in place of the stored one
    bool replace = false;              // an existing regular file or link of that name goes
    bool keep_partial = false;         // a failed restore still puts what it decoded into place
    std::optional<FileIdentity> input; // the file being read, never replaced
    const MadeFiles* made = nullptr;   // by this run so far, never replaced either
    // What the name held when the caller looked, which create() then takes
    // as it stands: the link or rename that names the file refuses, or
    // replaces, whatever holds the name by then.
    std::optional<NameHolds> seen;
};

// The restored file written beside its name and dated through the handle
// it was written through, taking its name only once the whole input has
// passed (or, kept partial, once it failed). A failed restore leaves no
// half-written file, and the file the name held is untouched. What holds
// the name is refused: a directory (EISDIR), anything but a regular file
// or link ("Not a regular file"), the input ("Is the file being read") and,
// unless replacing, anything at all (EEXIST), which is looked at before
// anything is written and again by the no-replace rename at the end.
class PlacedTarget final : public RestoreTarget {
public:
    explicit PlacedTarget(Placement placement);
    ~PlacedTarget() override;

    OutputBuffer& create(const std::string& name) override;
    void wait_written() override { sink_.settle(); }
    void write_in_line() override { sink_.write_in_line(); }
    void close() override;
    std::optional<Failure> abandon() override;
    void apply_stamp(PackedStamp stamp) override;
    bool can_take_out() const override { return true; }
    void take_out(std::uint64_t offset, std::uint64_t count) override;
    // After create(): room for about `bytes` is set aside, which close()
    // gives back where fewer were written. Not with keep_partial, whose
    // file may be kept after a failed write.
    void reserve(std::uint64_t bytes);

    // Puts the closed file into place undated, for a file of this run's
    // own making (the mapped text).
    void put_in_place() { place(); }

    // The bytes written so far.
    std::uint64_t size() const { return sink_.handed(); }
    // The name written, once create() has been called.
    const std::string& name() const { return name_; }
    // Whether the file has taken its name, and the file that took it.
    bool placed() const { return placed_; }
    const FileIdentity& placed_identity() const { return placed_identity_; }
    // The file of this run that the name held, where that refused it.
    const MadeFile* refused_for() const { return refused_for_; }

private:
    [[noreturn]] void fail(FailureKind kind, int error_number, std::string_view reason = {}) const;
    void place();

    Placement placement_;
    std::string name_;
    std::optional<PendingFile> file_;  // outlives the sink, whose thread writes to it
    std::unique_ptr<OutputBuffer> buffer_;  // once create() has been called
    BehindSink sink_{name_, FailureKind::restored_file_write_failed, OutputBuffer::default_capacity};
    // The buffer, made with the target so that all its memory is had before
    // a run's threads start; create() takes it.
    std::unique_ptr<OutputBuffer> ready_ = std::make_unique<OutputBuffer>(sink_);
    bool placed_ = false;
    FileIdentity placed_identity_{};
    const MadeFile* refused_for_ = nullptr;
};

// The restored bytes written as they come to an open stream (standard
// output, a device, a FIFO): nothing is created, dated or removed.
class StreamTarget final : public RestoreTarget {
public:
    // `label` names the stream in failures.
    StreamTarget(FileHandle file, std::string label);

    OutputBuffer& create(const std::string& name) override;
    void wait_written() override { sink_.settle(); }
    void write_in_line() override { sink_.write_in_line(); }
    void close() override;
    std::optional<Failure> abandon() override;
    void apply_stamp(PackedStamp) override {}

    // The bytes written so far.
    std::uint64_t size() const { return sink_.handed(); }

private:
    std::string label_;
    std::unique_ptr<OutputBuffer> buffer_;  // once create() has been called
    BehindSink sink_{label_, FailureKind::restored_file_write_failed, OutputBuffer::default_capacity};
    std::unique_ptr<OutputBuffer> ready_ = std::make_unique<OutputBuffer>(sink_);  // as PlacedTarget's
};

}  // namespace dezarple
