#include "mapped_text/parallel_lines.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <system_error>

#include "mapped_text/failure.hpp"
#include "mapped_text/simd_level.hpp"
#include "mapped_text/thread_start.hpp"
#include "mapped_text/wait_until.hpp"

namespace dezarple {
namespace {

// The longest data line, its check field and line feed included.
constexpr std::size_t longest_line = format::max_line_characters + 1;
// What the marking reads past a block.
constexpr std::size_t marking_reach = 64;

}  // namespace

// A block holds more than a line needs to end. Given memory that holds two
// of the size asked for, or of the least size, the blocks are as large as
// it allows.
std::size_t ParallelLines::block_size_for(const WriterThreads& threads) {
    constexpr std::size_t least = 2 * (MappedTextWriter::room + 1);
    std::size_t size = std::max(threads.block, least);
    const std::size_t half = threads.memory.size() / 2;
    if (half >= least + marking_reach) size = std::min(size, half - marking_reach);
    return size;
}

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
      block_size_(block_size_for(threads)),
      piece_size_(std::max(threads.piece, 2 * longest_line)),
      // A buffer smaller than a piece takes the pieces' lines by copying.
      block_characters_(out.capacity() >= piece_size_ ? out.capacity() : std::numeric_limits<std::size_t>::max()) {
    // Pieces enough for a block that grows by a quarter, and at least two:
    // a block that would need more goes on in the next.
    const std::size_t pieces = 2 + (block_size_ + block_size_ / 4) / piece_size_;
    if (runnable_simd_level(threads.level) == SimdLevel::avx2) {
        CodeMarks::ByteSet two{}, none{};
        for (unsigned b = 0; b < 256; ++b) {
            const std::size_t length = writer.entry_[b] & 0xFFFF;
            two[b] = length == 2;
            none[b] = length == MappedTextWriter::no_code_length;
        }
        marks_.emplace(two, none, block_size_);
    }
    const bool given = threads.memory.size() >= 2 * (block_size_ + marking_reach);
    for (std::size_t i = 0; i < 2; ++i) {
        Block& block = blocks_[i];
        if (given) {
            block.data = threads.memory.data() + i * (block_size_ + marking_reach);
        } else {
            block.own.reset(new unsigned char[block_size_ + marking_reach]());
            block.data = block.own.get();
        }
        block.cuts.reserve(pieces);
    }
    pieces_.reserve(pieces);
    for (std::size_t i = 0; i < pieces; ++i) {
        pieces_.push_back(std::make_unique<Piece>(refusing_, piece_size_ + MappedTextWriter::line_space));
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
    handed_.store(stop, std::memory_order_release);
    wake_all(handed_);
    threads_.clear();
}

void ParallelLines::put(std::span<const unsigned char> bytes) {
    while (!bytes.empty()) {
        const std::span<unsigned char> into = space();
        const std::size_t n = std::min(bytes.size(), into.size());
        std::memcpy(into.data(), bytes.data(), n);
        bytes = bytes.subspan(n);
        added(n);
    }
}

std::span<unsigned char> ParallelLines::space() {
    Block& block = blocks_[filling_];
    return {block.data + block.size, block_size_ - block.size};
}

void ParallelLines::added(std::size_t n) {
    Block& block = blocks_[filling_];
    block.size += n;
    if (block.size == block_size_) close_block(false);
}

// A block whose lines would outgrow the output's buffer, or its pieces,
// leaves the rest to the next one.
void ParallelLines::finish() {
    do {
        close_block(true);
    } while (blocks_[filling_].size > 0);
}

// The block before this one is written meanwhile; once it is in the
// output, this one is handed out, and the bytes of this one whose lines are
// not ended yet start the next block.
void ParallelLines::close_block(bool last) {
    Block& block = blocks_[filling_];
    Block& before = blocks_[filling_ ^ 1];
    cut(block, last);
    if (before.in_flight) {
        wait_for(before);
        emit(before);
    }
    hand_out(block);
    const std::size_t left = block.size - block.decided;
    std::memcpy(before.data, block.data + block.decided, left);
    before.size = left;
    block.size = 0;
    filling_ ^= 1;
    if (last || block.misfit) {
        wait_for(block);
        emit(block);
        if (block.misfit) throw Failed{failure_of(FailureKind::source_changed)};
    }
}

template <typename EndOf>
[[gnu::always_inline]] inline void ParallelLines::cut_lines(Block& block, EndOf end_of) {
    const unsigned char* const data = block.data;
    block.cuts.clear();
    block.misfit = false;
    block.characters = 0;
    std::size_t at = 0;
    std::size_t piece_start = 0;
    std::size_t piece_characters = 0;
    const auto add_piece = [&](std::size_t end) {
        block.cuts.push_back({data + piece_start, end - piece_start, piece_characters});
        block.characters += piece_characters;
    };
    while (at < block.size) {
        const MappedTextWriter::LineEnd end = end_of(at);
        if (end.kind == MappedTextWriter::LineEnd::Kind::open) break;
        if (end.kind == MappedTextWriter::LineEnd::Kind::misfit) {
            block.misfit = true;
            break;
        }
        if (block.characters + piece_characters + end.characters > block_characters_) break;
        if (piece_characters + end.characters > piece_size_) {
            add_piece(at);
            piece_start = at;
            piece_characters = 0;
            if (block.cuts.size() == pieces_.size()) break;
        }
        piece_characters += end.characters;
        at += end.taken;
    }
    if (at > piece_start) add_piece(at);
    block.decided = at;
}

void ParallelLines::cut(Block& block, bool last) {
    if (marks_) {
        marks_->mark(block.data, block.size);
        cut_marked(block, last);
        return;
    }
    cut_lines(block, [&](std::size_t at) { return writer_.line_end(block.data + at, block.size - at, last); });
}

// Each line's end waits for the one before, so all of it is one loop; the
// marks are made only where the processor counts bits in one instruction.
#if defined(__x86_64__)
__attribute__((target("popcnt")))
#endif
void ParallelLines::cut_marked(Block& block, bool last) {
    constexpr std::size_t room = MappedTextWriter::room;
    static_assert(room < 112 && room / 2 == MappedTextWriter::sure_codes);
    const unsigned char* const data = block.data;
    const std::size_t size = block.size;
    cut_lines(block, [&](std::size_t at) __attribute__((always_inline)) {
        if (size - at <= room) return writer_.line_end(data + at, size - at, last);
        const CodeMarks::Fit fit = marks_->fit(at, room);
        if (fit.misfit) return MappedTextWriter::LineEnd{MappedTextWriter::LineEnd::Kind::misfit};
        if ((writer_.entry_[data[at + fit.codes - 1]] & MappedTextWriter::ends_in_blank) == 0) {
            return MappedTextWriter::LineEnd{MappedTextWriter::LineEnd::Kind::ended, fit.codes,
                                             format::check_field_digits + fit.characters + 1};
        }
        return writer_.ended(data + at, fit.codes, fit.characters);
    });
}

void ParallelLines::hand_out(Block& block) {
    unsigned char* to = out_.space_for(block.characters);
    if (to == nullptr && block.characters <= out_.capacity()) {
        out_.flush();
        to = out_.space_for(block.characters);
    }
    for (std::size_t i = 0; i < block.cuts.size(); ++i) {
        Piece& piece = *pieces_[i];
        piece.from = block.cuts[i].from;
        piece.size = block.cuts[i].size;
        piece.characters = block.cuts[i].characters;
        piece.to = to;
        if (to != nullptr) to += piece.characters;
    }
    block.in_flight = true;
    // The pieces are set up before the workers may see them.
    first_ = handed_.load(std::memory_order_relaxed);
    handed_.store(first_ + block.cuts.size(), std::memory_order_release);
    wake_all(handed_);
}

std::optional<std::size_t> ParallelLines::claim(std::size_t handed) {
    std::size_t next = claimed_.load(std::memory_order_relaxed);
    while (next < handed) {
        if (claimed_.compare_exchange_weak(next, next + 1, std::memory_order_acq_rel)) return next;
    }
    return std::nullopt;
}

void ParallelLines::wait_for(const Block& block) {
    const std::size_t handed = first_ + block.cuts.size();
    while (const auto taken = claim(handed)) {
        write_piece(*pieces_[*taken - first_]);
        done_.fetch_add(1, std::memory_order_acq_rel);
    }
    wait_until(done_, [&](std::size_t done) { return done == handed; });
}

// The pieces' lines are in the output's buffer already, unless it was too
// small; those of the pieces before one that failed are kept.
void ParallelLines::emit(Block& block) {
    block.in_flight = false;
    for (std::size_t i = 0; i < block.cuts.size(); ++i) {
        Piece& piece = *pieces_[i];
        if (piece.thrown) std::rethrow_exception(std::exchange(piece.thrown, nullptr));
        if (piece.to != nullptr) {
            out_.added(piece.characters);
        } else {
            out_.put(piece.out.gathered());
            piece.out.clear();
        }
        append(counted_, piece.stats);
    }
}

void ParallelLines::write_piece(Piece& piece) const {
    try {
        writer_.write_lines(piece.out, piece.from, piece.size, true);
        const std::span<const unsigned char> lines = piece.out.gathered();
        if (lines.size() != piece.characters) throw std::logic_error("a piece of lines differs from its cut");
        if (piece.to != nullptr) {
            std::memcpy(piece.to, lines.data(), lines.size());
            piece.out.clear();
        }
        piece.stats.count({piece.from, piece.size});
    } catch (...) {
        piece.thrown = std::current_exception();
    }
}

void ParallelLines::work() {
    for (;;) {
        const std::size_t handed = wait_until(handed_, [&](std::size_t now) {
            return now == stop || claimed_.load(std::memory_order_acquire) < now;
        });
        if (handed == stop) return;
        const auto taken = claim(handed);
        if (!taken) continue;
        write_piece(*pieces_[*taken - first_]);
        if (done_.fetch_add(1, std::memory_order_acq_rel) + 1 == handed) wake_all(done_);
    }
}

}  // namespace dezarple
