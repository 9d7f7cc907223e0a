#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "encode/code_marks.hpp"
#include "encode/mapped_text_writer.hpp"
#include "format/file_record.hpp"
#include "format/output_buffer.hpp"
#include "threads/job_engine.hpp"

namespace dezarple {

// The data lines of a MappedTextWriter written on worker threads. A line
// ends where the codes from its start stop fitting, whatever came before
// it, so the lines of a block of the source are found from the lengths of
// their codes alone, one after another, and cut into pieces; the workers
// write the pieces and count their bytes. Each piece's lines take a known
// number of characters, so they go straight to their places in the
// output's buffer.
//
// Three stages run at once: the caller's thread reads the source into one
// block and marks its codes; the cutter finds the lines of the block
// before and hands them out in rounds of pieces; the workers write the
// pieces of the rounds before. Each stage is a job on an engine: the
// blocks' cuts on the cutter's (of one worker, or none, where the caller
// cuts each block as it hands it on), the pieces on the workers'. The
// cutter carries the line a block leaves open to the front of the next
// one, and puts each round into the output once its pieces are written.
class ParallelLines {
public:
    // None when not one worker can be started, or the memory they use
    // cannot be had; all of it is made here. Throws nothing.
    static std::unique_ptr<ParallelLines> start(const MappedTextWriter& writer, OutputBuffer& out,
                                                const WriterThreads& threads);
    ParallelLines(const MappedTextWriter& writer, OutputBuffer& out, const WriterThreads& threads);
    ~ParallelLines();  // once what the jobs hold is written
    ParallelLines(const ParallelLines&) = delete;
    ParallelLines& operator=(const ParallelLines&) = delete;

    unsigned workers() const { return writers_ ? writers_->workers() : 0; }

    // As MappedTextWriter's. A failure met by the cutter is thrown by the
    // next of these.
    void put(std::span<const unsigned char> bytes);
    void finish();
    std::span<unsigned char> space();
    void added(std::size_t n);
    // The size and CRC-32 of the bytes the lines written so far hold,
    // summed on the workers too.
    const WholeFileSum& written() const { return written_; }

private:
    // Behind the buffer a piece's lines are written into, which is never
    // flushed: it is as large as they are.
    class Refusing final : public ByteSink {
    public:
        void write(std::span<const unsigned char>) override;
    };
    // Lines of a round, written by a worker, or by the cutter where there
    // are few workers, into their place in the output's buffer.
    struct Piece final : Job {
        void run(unsigned worker) override;
        ParallelLines* lines = nullptr;
        const unsigned char* from = nullptr;
        std::size_t size = 0;
        std::size_t characters = 0;  // what its lines write
        // Where in the output its lines go; none: into `copy`, where the
        // output's buffer is too small to take a round.
        unsigned char* to = nullptr;
        std::unique_ptr<unsigned char[]> copy;
        JoinableSum sum;  // of its bytes
    };
    // A round handed out and not yet in the output.
    struct Flight {
        std::size_t first = 0;  // the number of its first piece
        std::size_t count = 0;
        std::size_t characters = 0;
        // Its line across the buffer's end, written once it is in the output.
        const unsigned char* straddle = nullptr;
        std::size_t straddle_size = 0;
        std::size_t straddle_characters = 0;
        std::size_t releases = 0;  // the number of the block that is free once it is in the output
    };
    // Room before a block's bytes for the open line of the block before.
    static constexpr std::size_t lead = 128;
    struct Block {
        unsigned char* area = nullptr;  // the lead, the bytes, and what the marking reads past them
        std::unique_ptr<unsigned char[]> own;  // the area, where the caller gave no memory
        std::optional<CodeMarks> marks;        // of the area, where the vector instructions mark
        unsigned char* data() const { return area + lead; }
        std::size_t size = 0;      // the bytes read into it
        std::size_t carried = 0;   // the bytes before them, from the block before
        bool last = false;
    };
    // The cutting of the block numbered `number` from 1.
    struct Cut final : Job {
        void run(unsigned) override;
        ParallelLines* lines = nullptr;
        std::size_t number = 0;
    };
    // Lines cut from a block and handed out at once.
    struct Round {
        struct Cut {
            const unsigned char* from;
            std::size_t size;
            std::size_t characters;
        };
        std::vector<Cut> cuts;
        std::size_t characters = 0;  // what all its lines write
        std::size_t decided = 0;     // where its lines end in the block's area
        bool misfit = false;         // the line after them does not fit the table
        // The line after them, which fills the output's buffer and goes on
        // in the next: written once they are in the output.
        std::size_t straddle_taken = 0;
        std::size_t straddle_characters = 0;
    };
    static constexpr std::size_t block_count = 3;
    static constexpr std::size_t rounds_per_buffer = 4;
    // With fewer workers, the thread that hands a round out writes its pieces too.
    static constexpr std::size_t help_below = 2;

    static std::size_t block_size_for(const WriterThreads& threads);

    // The caller's side: hands the block being filled to the cutter and
    // goes on to the next one, once the workers are done with it.
    void submit(bool last);
    // The block the caller fills after handing on the one numbered
    // `number` is free once the block of this number is in the output.
    static std::size_t refilled_after(std::size_t number, bool last) {
        return last ? number : number + 1 >= block_count ? number + 1 - block_count : 0;
    }

    // The cutter's side.
    void cut_in_turn(std::size_t number);
    // The block numbered `number`; the line it leaves open goes to `next`.
    void cut_block(Block& block, Block& next, std::size_t number);
    // Finds the lines of block's area from `from` and cuts them into pieces.
    // The round's lines write at most `limit` characters; a line that
    // would write more is its straddle, where `straddle` is set.
    void cut(const Block& block, std::size_t from, Round& round);
    void cut_marked(const Block& block, std::size_t from, Round& round, std::size_t limit, bool straddle) const;
    template <typename EndOf>
    void cut_lines(const Block& block, std::size_t from, Round& round, std::size_t limit, bool straddle,
                   EndOf end_of) const;
    // Hands the round out after those in flight, in the same buffer, or
    // once they are in the output where it goes in the next.
    Flight& hand_out(const Round& round);
    // Waits for the oldest round in flight, writing pieces not yet taken
    // where there are few workers, and puts its lines into the output.
    void settle_oldest();
    void settle_all();
    // Waits for the rounds in flight to be written, keeping nothing.
    void drain();
    std::size_t in_flight() const { return rounds_handed_ - rounds_settled_; }
    Piece& piece(std::size_t number) { return pieces_[number % piece_slots_]; }

    // The lines of `size` bytes from `from`, into `to`, which holds exactly
    // the `characters` they were cut to write.
    void write_exactly(const unsigned char* from, std::size_t size, unsigned char* to, std::size_t characters) const;

    const MappedTextWriter& writer_;
    OutputBuffer& out_;
    std::size_t block_size_;
    std::size_t piece_size_;
    // The output's buffer is smaller than a piece: the pieces are written
    // apart and copied into it, one round at a time.
    const bool copied_;
    // Where in the output's buffer the next round goes, once those handed
    // out are in it. Rounds fill the buffer to its end, the line that
    // crosses it split, so that every buffer is written whole, at file
    // offsets that are multiples of its size, which the system writes
    // faster. Not where the buffer is smaller than a piece.
    std::optional<std::size_t> fill_;
    std::array<Block, block_count> blocks_;
    std::array<Cut, block_count> cuts_;
    Round round_;
    // Slots for the pieces of the rounds in flight; where the pieces are
    // copied into the output, one round at a time, which may take them all.
    std::unique_ptr<Piece[]> pieces_;
    std::size_t piece_slots_ = 0;
    std::size_t pieces_handed_ = 0;
    // The pieces' sums joined in the order of the source.
    WholeFileSum written_;

    // Blocks are numbered over the whole run: those the caller has filled,
    // and those whose lines are all in the output, so that it may fill them
    // again. `stop` tells the caller that the cutter failed.
    static constexpr std::size_t stop = std::numeric_limits<std::size_t>::max();
    std::size_t filling_ = 0;  // the caller's
    alignas(64) std::atomic<std::size_t> filled_{0};
    alignas(64) std::atomic<std::size_t> released_{0};
    std::exception_ptr failure_;  // the cutter's, once released_ is `stop`

    // Four rounds may be in flight, so that the workers do not wait for the
    // cutter between them, except where a buffer is put into the output.
    static constexpr std::size_t most_rounds = 4;
    std::array<Flight, most_rounds> flights_;
    std::size_t rounds_handed_ = 0;
    std::size_t rounds_settled_ = 0;
    std::size_t reserved_ = 0;  // the characters of the rounds in flight
    const std::size_t most_in_flight_;

    // Started once the rest is made, and last, so that they stop before it
    // goes: the cutter, which hands out to the workers, first.
    std::optional<JobEngine> writers_;
    std::optional<JobEngine> cutter_;
};

}  // namespace dezarple
