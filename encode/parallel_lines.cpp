#include "encode/parallel_lines.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "format/failure.hpp"
#include "format/simd_level.hpp"
#include "threads/wait_until.hpp"

namespace dezarple {
namespace {

// The longest data line, its check field and line feed included.
constexpr std::size_t longest_line = format::max_line_characters + 1;
// What the marking reads past a block.
constexpr std::size_t marking_reach = 64;

}  // namespace

// A block holds more than a line needs to end. Given memory that holds
// the blocks at the size asked for, or of the least size, they are as
// large as it allows.
std::size_t ParallelLines::block_size_for(const WriterThreads& threads) {
    constexpr std::size_t least = 2 * (MappedTextWriter::room + 1);
    static_assert(lead >= least / 2 && lead % 64 == 0);
    std::size_t size = std::max(threads.block, least);
    const std::size_t share = threads.memory.size() / block_count;
    if (share >= lead + least + marking_reach) size = std::min(size, share - lead - marking_reach);
    return size;
}

void ParallelLines::Refusing::write(std::span<const unsigned char>) {
    throw std::logic_error("lines outgrew the room cut for them");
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
      block_size_(block_size_for(threads)),
      // A piece holds any line.
      piece_size_(std::max(threads.piece, 2 * longest_line)),
      copied_(out.capacity() < piece_size_),
      most_in_flight_(copied_ ? 1 : most_rounds) {
    // Pieces enough for a block that grows by a quarter, and at least two:
    // a block that would need more is handed out in more rounds.
    const std::size_t pieces = 2 + (block_size_ + block_size_ / 4) / piece_size_;
    std::optional<std::pair<CodeMarks::ByteSet, CodeMarks::ByteSet>> marked;
    if (runnable_simd_level(threads.level) == SimdLevel::avx2) {
        CodeMarks::ByteSet two{}, none{};
        for (unsigned b = 0; b < 256; ++b) {
            const std::size_t length = writer.entry_[b] & 0xFFFF;
            two[b] = length == 2;
            none[b] = length == MappedTextWriter::no_code_length;
        }
        marked.emplace(two, none);
    }
    const std::size_t area = lead + block_size_ + marking_reach;
    const bool given = threads.memory.size() >= block_count * area;
    for (std::size_t i = 0; i < block_count; ++i) {
        Block& block = blocks_[i];
        if (given) {
            block.area = threads.memory.data() + i * area;
        } else {
            block.own.reset(new unsigned char[area]());
            block.area = block.own.get();
        }
        if (marked) block.marks.emplace(marked->first, marked->second, lead + block_size_);
        cuts_[i].lines = this;
    }
    piece_slots_ = most_rounds * pieces;
    pieces_.reset(new Piece[piece_slots_]);
    round_.cuts.reserve(piece_slots_);
    for (std::size_t i = 0; i < piece_slots_; ++i) {
        pieces_[i].lines = this;
        if (copied_) pieces_[i].copy.reset(new unsigned char[piece_size_]);
    }
    writers_.emplace(ThreadUse::mapping, threads.workers);
    // Without a thread of its own, the caller cuts each block as it hands
    // it on: so it does where one worker is all the processors leave room for.
    cutter_.emplace(ThreadUse::mapping, writers_->workers() >= help_below ? 1 : 0);
}

ParallelLines::~ParallelLines() {
    for (Cut& cut : cuts_) JobEngine::finished(cut);
    drain();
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
    Block& block = blocks_[filling_ % block_count];
    return {block.data() + block.size, block_size_ - block.size};
}

void ParallelLines::added(std::size_t n) {
    Block& block = blocks_[filling_ % block_count];
    block.size += n;
    if (block.size == block_size_) submit(false);
}

void ParallelLines::finish() {
    submit(true);
}

void ParallelLines::submit(bool last) {
    Block& block = blocks_[filling_ % block_count];
    block.last = last;
    if (block.marks) block.marks->mark(block.area, lead, block.size);
    Cut& cut = cuts_[filling_ % block_count];
    ++filling_;
    // Done with, as the block it cut is in the output before it is filled again.
    JobEngine::finished(cut);
    cut.number = filling_;
    filled_.store(filling_, std::memory_order_release);
    cutter_->post(cut);
    const std::size_t needed = refilled_after(filling_, last);
    const std::size_t released =
        wait_until(released_, [&](std::size_t now) { return now == stop || now >= needed; });
    if (released == stop) std::rethrow_exception(failure_);
    blocks_[filling_ % block_count].size = 0;
}

void ParallelLines::Cut::run(unsigned) { lines->cut_in_turn(number); }

void ParallelLines::cut_in_turn(std::size_t number) {
    // After a failure, nothing more is cut.
    if (released_.load(std::memory_order_acquire) == stop) return;
    try {
        Block& block = blocks_[(number - 1) % block_count];
        cut_block(block, blocks_[number % block_count], number);
        // With no block to cut next, the rounds in flight go into the
        // output, as the caller may be waiting for the block one holds;
        // where the caller is the cutter, only if it is.
        if (filled_.load(std::memory_order_acquire) == number &&
            (cutter_->workers() > 0 ||
             released_.load(std::memory_order_relaxed) < refilled_after(number, block.last))) {
            settle_all();
        }
    } catch (...) {
        // Rounds after the one that failed may still be written into the
        // output's buffer: the caller hears of the failure only once they
        // are done, and none of them goes into the output.
        drain();
        failure_ = std::current_exception();
        released_.store(stop, std::memory_order_release);
        wake_all(released_);
    }
}

// The block's lines are handed out in rounds, as many as the output's
// buffer and the pieces take, while earlier rounds may still be in flight;
// the line left open goes to the front of the next block. The block is free
// again once its last round is in the output.
void ParallelLines::cut_block(Block& block, Block& next, std::size_t number) {
    if (block.marks && block.carried > 0) block.marks->mark(block.area, 0, lead);
    const std::size_t end = lead + block.size;
    std::size_t from = lead - block.carried;
    for (;;) {
        cut(block, from, round_);
        Flight& flight = hand_out(round_);
        if (round_.straddle_taken > 0) {
            flight.straddle = block.area + round_.decided;
            flight.straddle_size = round_.straddle_taken;
            flight.straddle_characters = round_.straddle_characters;
            round_.decided += round_.straddle_taken;
        }
        if (round_.misfit) {
            settle_all();
            throw Failed{failure_of(FailureKind::source_changed)};
        }
        const std::size_t left = end - round_.decided;
        if (left == 0 || (!block.last && left <= lead)) break;
        from = round_.decided;
    }
    const std::size_t left = end - round_.decided;
    if (!block.last) {
        // The next block's lead may still hold the open line of the block
        // it held before, in a round in flight.
        while (in_flight() > 0 && released_.load(std::memory_order_relaxed) + (block_count - 1) < number) {
            settle_oldest();
        }
        std::memcpy(next.area + lead - left, block.area + round_.decided, left);
        next.carried = left;
    }
    flights_[(rounds_handed_ - 1) % flights_.size()].releases = number;
    if (block.last) settle_all();
}

void ParallelLines::cut(const Block& block, std::size_t from, Round& round) {
    std::size_t limit = std::numeric_limits<std::size_t>::max();
    bool straddle = false;
    if (!copied_) {
        if (!fill_) fill_ = out_.gathered().size();
        if (*fill_ == out_.capacity()) fill_ = 0;
        // Rounds of a part of the buffer, so that the next may be handed
        // out while one is written, but for the one that fills it.
        const std::size_t room = out_.capacity() - *fill_;
        limit = std::min(room, std::max(out_.capacity() / rounds_per_buffer, piece_size_));
        straddle = limit == room;
    }
    if (block.marks) {
        cut_marked(block, from, round, limit, straddle);
    } else {
        const std::size_t end = lead + block.size;
        cut_lines(block, from, round, limit, straddle,
                  [&](std::size_t at) { return writer_.line_end(block.area + at, end - at, block.last); });
    }
    if (!copied_) {
        *fill_ += round.characters;
        if (round.straddle_taken > 0) *fill_ += round.straddle_characters - out_.capacity();
    }
}

template <typename EndOf>
[[gnu::always_inline]] inline void ParallelLines::cut_lines(const Block& block, std::size_t from, Round& round,
                                                            std::size_t limit, bool straddle, EndOf end_of) const {
    const std::size_t end = lead + block.size;
    round.cuts.clear();
    round.misfit = false;
    round.characters = 0;
    round.straddle_taken = 0;
    round.straddle_characters = 0;
    std::size_t at = from;
    std::size_t piece_start = from;
    std::size_t piece_characters = 0;
    const auto add_piece = [&](std::size_t piece_end) {
        round.cuts.push_back({block.area + piece_start, piece_end - piece_start, piece_characters});
        round.characters += piece_characters;
    };
    while (at < end) {
        const MappedTextWriter::LineEnd line = end_of(at);
        if (line.kind == MappedTextWriter::LineEnd::Kind::open) break;
        if (line.kind == MappedTextWriter::LineEnd::Kind::misfit) {
            round.misfit = true;
            break;
        }
        if (round.characters + piece_characters + line.characters > limit) {
            if (straddle) {
                round.straddle_taken = line.taken;
                round.straddle_characters = line.characters;
            }
            break;
        }
        if (piece_characters + line.characters > piece_size_) {
            add_piece(at);
            piece_start = at;
            piece_characters = 0;
            // Other rounds may be in flight, in the other slots.
            if (round.cuts.size() == piece_slots_ / most_in_flight_) break;
        }
        piece_characters += line.characters;
        at += line.taken;
    }
    if (at > piece_start) add_piece(at);
    round.decided = at;
}

// Each line's end waits for the one before, so all of it is one loop; the
// marks are made only where the processor counts bits in one instruction.
#if defined(__x86_64__)
__attribute__((target("popcnt")))
#endif
void ParallelLines::cut_marked(const Block& block, std::size_t from, Round& round, std::size_t limit,
                               bool straddle) const {
    constexpr std::size_t room = MappedTextWriter::room;
    static_assert(room < 112 && room / 2 == MappedTextWriter::sure_codes);
    const unsigned char* const area = block.area;
    const std::size_t end = lead + block.size;
    const CodeMarks& marks = *block.marks;
    cut_lines(block, from, round, limit, straddle, [&](std::size_t at) __attribute__((always_inline)) {
        if (end - at <= room) return writer_.line_end(area + at, end - at, block.last);
        const CodeMarks::Fit fit = marks.fit(at, room);
        if (fit.misfit) return MappedTextWriter::LineEnd{MappedTextWriter::LineEnd::Kind::misfit};
        if ((writer_.entry_[area[at + fit.codes - 1]] & MappedTextWriter::ends_in_blank) == 0) {
            return MappedTextWriter::LineEnd{MappedTextWriter::LineEnd::Kind::ended, fit.codes,
                                             format::check_field_digits + fit.characters + 1};
        }
        return writer_.ended(area + at, fit.codes, fit.characters);
    });
}

ParallelLines::Flight& ParallelLines::hand_out(const Round& round) {
    if (in_flight() == most_in_flight_) settle_oldest();
    // One that ends across the buffer's end leaves it full.
    if (in_flight() > 0 && flights_[(rounds_handed_ - 1) % flights_.size()].straddle != nullptr) settle_all();
    unsigned char* to = out_.space_for(reserved_ + round.characters);
    if (to == nullptr && round.characters <= out_.capacity()) {
        settle_all();
        out_.flush();
        to = out_.space_for(round.characters);
    }
    if (to != nullptr) to += reserved_;
    Flight& flight = flights_[rounds_handed_ % flights_.size()];
    flight.first = pieces_handed_;
    flight.count = round.cuts.size();
    flight.characters = round.characters;
    flight.straddle = nullptr;
    flight.releases = 0;
    for (std::size_t i = 0; i < round.cuts.size(); ++i) {
        Piece& slot = piece(flight.first + i);
        slot.from = round.cuts[i].from;
        slot.size = round.cuts[i].size;
        slot.characters = round.cuts[i].characters;
        slot.to = to;
        if (to != nullptr) to += slot.characters;
    }
    ++rounds_handed_;
    pieces_handed_ += flight.count;
    reserved_ += round.characters;
    writers_->post_each(flight.count, [&](std::size_t i) -> Job& { return piece(flight.first + i); });
    return flight;
}

// The pieces' lines are in the output's buffer already, unless it was too
// small; those of the pieces before one that failed are kept.
void ParallelLines::settle_oldest() {
    Flight& flight = flights_[rounds_settled_ % flights_.size()];
    // With workers enough, the cutter had better go on to the next round.
    if (writers_->workers() < help_below && flight.count > 0) {
        const Piece& last = piece(flight.first + flight.count - 1);
        while (!JobEngine::done(last) && writers_->help()) {
        }
    }
    // Every piece is done with before the round's slots are used again.
    std::size_t failed = flight.count;
    std::exception_ptr thrown;
    for (std::size_t i = 0; i < flight.count; ++i) {
        std::exception_ptr piece_thrown = JobEngine::finished(piece(flight.first + i));
        if (piece_thrown && !thrown) {
            thrown = std::move(piece_thrown);
            failed = i;
        }
    }
    ++rounds_settled_;
    reserved_ -= flight.characters;
    for (std::size_t i = 0; i < failed; ++i) {
        Piece& written = piece(flight.first + i);
        if (written.to != nullptr) {
            out_.added(written.characters);
        } else {
            out_.put({written.copy.get(), written.characters});
        }
        written_.add(written.sum);
    }
    if (thrown) std::rethrow_exception(thrown);
    if (flight.straddle != nullptr) {
        const std::span<const unsigned char> bytes(std::exchange(flight.straddle, nullptr), flight.straddle_size);
        std::array<unsigned char, MappedTextWriter::line_space> line;
        write_exactly(bytes.data(), bytes.size(), line.data(), flight.straddle_characters);
        out_.put({line.data(), flight.straddle_characters});
        written_.add(bytes);
    }
    if (flight.releases > 0) {
        released_.store(std::exchange(flight.releases, 0), std::memory_order_release);
        wake_all(released_);
    }
}

void ParallelLines::settle_all() {
    while (in_flight() > 0) settle_oldest();
}

void ParallelLines::drain() {
    for (; rounds_settled_ < rounds_handed_; ++rounds_settled_) {
        const Flight& flight = flights_[rounds_settled_ % flights_.size()];
        for (std::size_t i = 0; i < flight.count; ++i) JobEngine::finished(piece(flight.first + i));
    }
}

// Through a buffer of exactly their size, which refuses a line more.
void ParallelLines::write_exactly(const unsigned char* from, std::size_t size, unsigned char* to,
                                  std::size_t characters) const {
    Refusing refusing;
    OutputBuffer lines(refusing, {to, characters});
    writer_.write_lines(lines, from, size, true);
    if (lines.gathered().size() != characters) throw std::logic_error("lines differ from their cut");
}

void ParallelLines::Piece::run(unsigned) {
    lines->write_exactly(from, size, to != nullptr ? to : copy.get(), characters);
    sum = JoinableSum({from, size});
}

}  // namespace dezarple
