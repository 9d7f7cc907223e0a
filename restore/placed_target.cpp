#include "restore/placed_target.hpp"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <new>
#include <utility>

#include "platform/file_time.hpp"
#include "platform/file_writer.hpp"

namespace dezarple {

void MadeFiles::reserve_one_more() {
    if (files_.size() < files_.capacity()) return;
    const std::size_t room = std::max<std::size_t>(16, files_.size() * 2);
    if (room > std::numeric_limits<std::uint32_t>::max() / 4) throw std::bad_alloc{};
    std::size_t slot_count = 1;
    while (slot_count < room * 2) slot_count *= 2;
    // Both made before either is changed: a lack of memory leaves the list
    // as it was.
    std::vector<std::uint32_t> slots(slot_count, 0);
    files_.reserve(room);
    slots_.swap(slots);
    for (std::uint32_t at = 0; at < files_.size(); ++at) index(at);
}

void MadeFiles::add(const MadeFile& made) noexcept {
    files_.push_back(made);
    index(static_cast<std::uint32_t>(files_.size() - 1));
}

std::size_t MadeFiles::home(const FileIdentity& identity) const noexcept {
    std::uint64_t mix = identity.file * 0x9E3779B97F4A7C15u ^ identity.volume;
    mix ^= mix >> 29;
    mix *= 0xBF58476D1CE4E5B9u;
    mix ^= mix >> 32;
    return static_cast<std::size_t>(mix) & (slots_.size() - 1);
}

void MadeFiles::index(std::uint32_t at) noexcept {
    std::size_t slot = home(files_[at].identity);
    while (slots_[slot] != 0) slot = (slot + 1) & (slots_.size() - 1);
    slots_[slot] = at + 1;
}

const MadeFile* MadeFiles::find(const FileIdentity& identity) const noexcept {
    if (slots_.empty()) return nullptr;
    for (std::size_t slot = home(identity); slots_[slot] != 0; slot = (slot + 1) & (slots_.size() - 1)) {
        const MadeFile& made = files_[slots_[slot] - 1];
        if (made.identity == identity) return &made;
    }
    return nullptr;
}

PlacedTarget::PlacedTarget(Placement placement) : placement_(std::move(placement)) {}

PlacedTarget::~PlacedTarget() {
    // Nothing may be in flight when the file that is not kept goes.
    sink_.stop();
}

void PlacedTarget::fail(FailureKind kind, int error_number, std::string_view reason) const {
    throw Failed{file_failure(kind, name_, error_number, reason)};
}

OutputBuffer& PlacedTarget::create(const std::string& stored) {
    name_ = placement_.leaf ? *placement_.leaf : stored;
    // The memory was made first: a run without enough leaves the directory
    // as it was.
    buffer_ = ready_ ? std::move(ready_) : std::make_unique<OutputBuffer>(sink_);
    const SysResult<NameHolds> holds =
        placement_.seen ? SysResult<NameHolds>(*placement_.seen) : look_at(placement_.directory, name_);
    if (!holds) fail(FailureKind::restored_file_create_failed, holds.error().number, holds.error().refusal);
    switch (holds->kind) {
        case NameHolds::Kind::nothing:
            break;
        case NameHolds::Kind::directory:
            fail(FailureKind::restored_file_refused, EISDIR);
        case NameHolds::Kind::other:
            fail(FailureKind::restored_file_refused, 0, "Not a regular file");
        case NameHolds::Kind::regular:
        case NameHolds::Kind::link:
            if (placement_.input && holds->identity == *placement_.input) {
                fail(FailureKind::restored_file_refused, 0, "Is the file being read");
            }
            if (placement_.made != nullptr) {
                if (const MadeFile* made = placement_.made->find(holds->identity)) {
                    refused_for_ = made;
                    fail(FailureKind::restored_file_refused, 0, "was written earlier in this run; not replaced");
                }
            }
            if (!placement_.replace) fail(FailureKind::restored_file_refused, EEXIST);
            break;
    }
    SysResult<PendingFile> made = PendingFile::create(placement_.directory, name_);
    if (!made) fail(FailureKind::restored_file_create_failed, made.error().number, made.error().refusal);
    file_.emplace(std::move(*made));
    sink_.attach(file_->fd());
    return *buffer_;
}

void PlacedTarget::reserve(std::uint64_t bytes) {
    if (file_ && !placement_.keep_partial) file_->reserve(bytes);
}

void PlacedTarget::take_out(std::uint64_t offset, std::uint64_t count) {
    if (!buffer_ || !file_) return;
    buffer_->flush();
    sink_.settle();
    if (const SysStatus taken = file_->take_out(offset, count, sink_.handed()); !taken) {
        fail(FailureKind::restored_file_write_failed, taken.error().number);
    }
    sink_.taken_out(count);
}

void PlacedTarget::close() {
    if (!buffer_) return;
    try {
        buffer_->flush();
        sink_.settle();
        if (file_) {
            if (const SysStatus trimmed = file_->trim(sink_.handed()); !trimmed) {
                fail(FailureKind::restored_file_write_failed, trimmed.error().number);
            }
        }
    } catch (Failed&) {
        sink_.stop();
        // What could be written is kept when asked, as it is when a write
        // fails while the lines are decoded; the failed write is what is told.
        if (placement_.keep_partial && file_) {
            try {
                place();
            } catch (Failed&) {
            }
        }
        throw;
    }
    sink_.stop();
}

void PlacedTarget::place() {
    if (!file_) return;
    const SysStatus placed = file_->place(placement_.replace);
    placed_identity_ = file_->identity();
    file_.reset();
    if (!placed) {
        if (placed.error().number == EEXIST) fail(FailureKind::restored_file_refused, EEXIST);
        fail(FailureKind::restored_file_close_failed, placed.error().number);
    }
    placed_ = true;
}

std::optional<Failure> PlacedTarget::abandon() {
    try {
        if (!file_) return std::nullopt;
        if (!placement_.keep_partial) {
            sink_.stop();
            file_.reset();  // removed
            return std::nullopt;
        }
        close();
        place();
    } catch (Failed& failed) {
        sink_.stop();
        file_.reset();
        return failed.failure;
    }
    return std::nullopt;
}

void PlacedTarget::apply_stamp(PackedStamp stamp) {
    if (!file_) return;
    // Dated through the handle it was written through, before it has a name
    // anyone could put another file under.
    const SysStatus dated = set_file_time(file_->fd(), stamp.date, stamp.time);
    place();
    if (!dated) fail(FailureKind::stamp_not_applied, dated.error().number, dated.error().refusal);
}

StreamTarget::StreamTarget(FileHandle file, std::string label) : label_(std::move(label)) { sink_.attach(file); }

OutputBuffer& StreamTarget::create(const std::string&) {
    buffer_ = ready_ ? std::move(ready_) : std::make_unique<OutputBuffer>(sink_);
    return *buffer_;
}

void StreamTarget::close() {
    if (!buffer_) return;
    buffer_->flush();
    sink_.settle();
    sink_.stop();
}

std::optional<Failure> StreamTarget::abandon() {
    // What went out is out; what is gathered follows it, as far as it goes.
    try {
        close();
    } catch (Failed& failed) {
        return failed.failure;
    }
    return std::nullopt;
}

}  // namespace dezarple
