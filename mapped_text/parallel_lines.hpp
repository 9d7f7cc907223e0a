#pragma once
#include <atomic>
#include <cstddef>
#include <exception>
#include <memory>
#include <limits>
#include <optional>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "mapped_text/code_marks.hpp"
#include "mapped_text/mapped_text_writer.hpp"
#include "mapped_text/output_buffer.hpp"
#include "mapped_text/piece_stats.hpp"

namespace dezarple {

// The data lines of a MappedTextWriter written on worker threads. A line
// ends where the codes from its start stop fitting, whatever came before
// it, so the caller's thread finds where each line of a block of the source
// ends from the lengths of its codes alone and cuts the lines into pieces;
// the workers, and the caller while it waits, write the pieces and count
// their bytes. Each piece's lines take a known number of characters, so a
// block's pieces go straight to their places in the output's buffer and
// the caller copies nothing. A block is filled and cut while the one
// before it is written, so that the workers wait only while the one before
// is put into the output.
class ParallelLines {
public:
    // None when not one worker can be started, or the memory they use
    // cannot be had; all of it is made here. Throws nothing.
    static std::unique_ptr<ParallelLines> start(const MappedTextWriter& writer, OutputBuffer& out,
                                                const WriterThreads& threads);
    ParallelLines(const MappedTextWriter& writer, OutputBuffer& out, const WriterThreads& threads);
    ~ParallelLines();  // stops the workers
    ParallelLines(const ParallelLines&) = delete;
    ParallelLines& operator=(const ParallelLines&) = delete;

    unsigned workers() const { return static_cast<unsigned>(threads_.size()); }

    // As MappedTextWriter's.
    void put(std::span<const unsigned char> bytes);
    void finish();
    std::span<unsigned char> space();
    void added(std::size_t n);
    // What the lines written so far hold, counted on the workers too.
    const ByteStats& counted() const { return counted_; }

private:
    // Written into a piece's buffer, which is never flushed: it is made
    // large enough for the piece's lines.
    class Refusing final : public ByteSink {
    public:
        void write(std::span<const unsigned char>) override;
    };
    struct Piece {
        Piece(ByteSink& sink, std::size_t capacity) : out(sink, capacity) {}
        const unsigned char* from = nullptr;
        std::size_t size = 0;
        std::size_t characters = 0;  // what its lines write
        // Where in the output its lines go; none: they stay in `out`.
        unsigned char* to = nullptr;
        OutputBuffer out;
        PieceStats stats;
        std::exception_ptr thrown;
    };
    struct Block {
        unsigned char* data = nullptr;
        std::unique_ptr<unsigned char[]> own;  // the data, where the caller gave no memory
        std::size_t size = 0;
        std::size_t decided = 0;  // the bytes of its lines whose end is known
        bool misfit = false;      // the line after them does not fit the table
        bool in_flight = false;   // handed to the workers, and not yet to the output
        struct Cut {
            const unsigned char* from;
            std::size_t size;
            std::size_t characters;
        };
        std::vector<Cut> cuts;
        std::size_t characters = 0;  // what all its lines write
    };

    static std::size_t block_size_for(const WriterThreads& threads);
    void close_block(bool last);
    // Finds the block's lines and cuts them into pieces.
    void cut(Block& block, bool last);
    // With the lines' ends found from the marks.
    void cut_marked(Block& block, bool last);
    // With the end of the line from each `at` given by `end_of`.
    template <typename EndOf>
    void cut_lines(Block& block, EndOf end_of);
    void hand_out(Block& block);
    // Waits for the pieces handed out, writing those not yet taken.
    void wait_for(const Block& block);
    // The number of a piece below `handed` that no one has taken, now taken.
    std::optional<std::size_t> claim(std::size_t handed);
    void emit(Block& block);
    void write_piece(Piece& piece) const;
    void work();

    const MappedTextWriter& writer_;
    OutputBuffer& out_;
    std::size_t block_size_;
    std::size_t piece_size_;
    // The most a block's lines may write: as much as the output's buffer
    // holds, so that they can go straight into it.
    std::size_t block_characters_;
    Refusing refusing_;
    std::optional<CodeMarks> marks_;  // where the vector instructions mark the codes
    Block blocks_[2];
    // The pieces of the block being written; one block's pieces are in the
    // output before the next one's are handed out.
    std::vector<std::unique_ptr<Piece>> pieces_;
    unsigned filling_ = 0;
    ByteStats counted_;

    // Pieces are numbered over the whole run: those handed out, claimed
    // and written so far. Waits between blocks are short, so the threads
    // hand pieces on through these alone and ask for a while before they
    // sleep, rather than waking each other through a lock.
    static constexpr std::size_t stop = std::numeric_limits<std::size_t>::max();
    std::atomic<std::size_t> handed_{0};  // `stop` once the workers are to end
    std::atomic<std::size_t> claimed_{0};
    std::atomic<std::size_t> done_{0};
    std::size_t first_ = 0;  // the number of the first piece of the block handed out
    // Last, so that the threads stop before what they use goes.
    std::vector<std::jthread> threads_;
};

}  // namespace dezarple
