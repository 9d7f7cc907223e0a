#include "mapped_text/parallel_lines.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <system_error>

#include "mapped_text/failure.hpp"
#include "mapped_text/thread_start.hpp"

namespace dezarple {
namespace {

// The longest data line, its check field and line feed included.
constexpr std::size_t longest_line = format::max_line_characters + 1;

}  // namespace

void ParallelLines::Refusing::write(std::span<const unsigned char>) {
    throw std::logic_error("a piece of lines outgrew its buffer");
}

std::unique_ptr<ParallelLines> ParallelLines::start(const MappedTextWriter& writer, OutputBuffer& out,
                                                    const WriterThreads& threads) {
    try {
        auto lines = std::make_unique<ParallelLines>(writer, out, threads);
        if (lines->workers() == 0) return nullptr;
        return lines;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

ParallelLines::ParallelLines(const MappedTextWriter& writer, OutputBuffer& out, const WriterThreads& threads)
    : writer_(writer),
      out_(out),
      // A block holds more than a line needs to end, and a piece any line.
      block_size_(std::max(threads.block, 2 * (MappedTextWriter::room + 1))),
      piece_size_(std::max(threads.piece, 2 * longest_line)) {
    // Pieces enough for a block of two-character codes, and at least two,
    // so that a block stops early only when its lines are short.
    const std::size_t pieces = 2 + 2 * (block_size_ + block_size_ / 8) / piece_size_;
    for (Block& block : blocks_) {
        block.data.reset(new unsigned char[block_size_]);
        block.pieces.reserve(pieces);
        for (std::size_t i = 0; i < pieces; ++i) {
            block.pieces.push_back(
                std::make_unique<Piece>(refusing_, piece_size_ + MappedTextWriter::line_space));
        }
    }
    threads_.reserve(threads.workers);
    for (unsigned i = 0; i < threads.workers; ++i) {
        try {
            threads_.push_back(start_thread(ThreadUse::mapping, [this] { work(); }));
        } catch (const std::system_error&) {
            break;
        } catch (const std::bad_alloc&) {
            break;
        }
    }
}

ParallelLines::~ParallelLines() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_ready_.notify_all();
    threads_.clear();
}

void ParallelLines::put(std::span<const unsigned char> bytes) {
    while (!bytes.empty()) {
        Block& block = blocks_[filling_];
        const std::size_t n = std::min(bytes.size(), block_size_ - block.size);
        std::memcpy(block.data.get() + block.size, bytes.data(), n);
        block.size += n;
        bytes = bytes.subspan(n);
        if (block.size == block_size_) close_block(false);
    }
}

void ParallelLines::finish() { close_block(true); }

// The block before this one is written meanwhile; once it is, this one is
// handed out before the other goes to the output, and the bytes of this
// one whose lines are not ended yet start the next block.
void ParallelLines::close_block(bool last) {
    Block& block = blocks_[filling_];
    Block& before = blocks_[filling_ ^ 1];
    cut(block, last);
    if (before.in_flight) wait_for(before);
    hand_out(block);
    if (before.in_flight) emit(before);
    const std::size_t left = block.size - block.decided;
    std::memcpy(before.data.get(), block.data.get() + block.decided, left);
    before.size = left;
    block.size = 0;
    filling_ ^= 1;
    if (last || block.misfit) {
        wait_for(block);
        emit(block);
        if (block.misfit) throw Failed{failure_of(FailureKind::source_changed)};
    }
}

void ParallelLines::cut(Block& block, bool last) {
    const unsigned char* const data = block.data.get();
    block.piece_count = 0;
    block.misfit = false;
    std::size_t at = 0;
    std::size_t piece_start = 0;
    std::size_t piece_characters = 0;
    const auto add_piece = [&](std::size_t end) {
        Piece& piece = *block.pieces[block.piece_count++];
        piece.from = data + piece_start;
        piece.size = end - piece_start;
    };
    while (at < block.size) {
        const MappedTextWriter::LineEnd end = writer_.line_end(data + at, block.size - at, last);
        if (end.kind == MappedTextWriter::LineEnd::Kind::open) break;
        if (end.kind == MappedTextWriter::LineEnd::Kind::misfit) {
            block.misfit = true;
            break;
        }
        if (piece_characters + end.characters > piece_size_) {
            add_piece(at);
            piece_start = at;
            piece_characters = 0;
            if (block.piece_count == block.pieces.size()) break;
        }
        piece_characters += end.characters;
        at += end.taken;
    }
    if (at > piece_start) add_piece(at);
    block.decided = at;
}

void ParallelLines::hand_out(Block& block) {
    {
        const std::lock_guard lock(mutex_);
        current_ = &block;
        claimed_ = 0;
        done_ = 0;
        block.in_flight = true;
    }
    work_ready_.notify_all();
}

void ParallelLines::wait_for(const Block& block) {
    std::unique_lock lock(mutex_);
    while (claimed_ < block.piece_count) {
        Piece& piece = *block.pieces[claimed_++];
        lock.unlock();
        write_piece(piece);
        lock.lock();
        ++done_;
    }
    work_done_.wait(lock, [&] { return done_ == block.piece_count; });
    current_ = nullptr;
}

void ParallelLines::emit(Block& block) {
    block.in_flight = false;
    for (std::size_t i = 0; i < block.piece_count; ++i) {
        Piece& piece = *block.pieces[i];
        if (piece.thrown) std::rethrow_exception(std::exchange(piece.thrown, nullptr));
        out_.put(piece.out.gathered());
        piece.out.clear();
    }
}

void ParallelLines::write_piece(Piece& piece) const {
    try {
        writer_.write_lines(piece.out, piece.from, piece.size, true);
    } catch (...) {
        piece.thrown = std::current_exception();
    }
}

void ParallelLines::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        work_ready_.wait(lock, [&] { return stopping_ || (current_ != nullptr && claimed_ < current_->piece_count); });
        if (stopping_) return;
        Block& block = *current_;
        Piece& piece = *block.pieces[claimed_++];
        lock.unlock();
        write_piece(piece);
        lock.lock();
        if (++done_ == block.piece_count) work_done_.notify_all();
    }
}

}  // namespace dezarple
