#pragma once
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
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
// the workers, and the caller while it waits, write the pieces into buffers
// of their own, which go to the output in order, and count the bytes of
// the pieces. A block is filled and cut while the one before it is written,
// so that the workers wait only while the one before goes to the output.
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
        // Where its pieces start, and their sizes.
        std::vector<std::pair<const unsigned char*, std::size_t>> cuts;
    };

    static std::size_t block_size_for(const WriterThreads& threads);
    void close_block(bool last);
    // As the writer's line_end() for the line from `at`, from the marks.
    MappedTextWriter::LineEnd marked_line_end(const unsigned char* data, std::size_t at, std::size_t size,
                                              bool last) const;
    // Finds the block's lines and cuts them into pieces.
    void cut(Block& block, bool last);
    void hand_out(Block& block);
    // Waits for the pieces handed out, writing those not yet taken.
    void wait_for(const Block& block);
    void emit(Block& block);
    void write_piece(Piece& piece) const;
    void work();

    const MappedTextWriter& writer_;
    OutputBuffer& out_;
    std::size_t block_size_;
    std::size_t piece_size_;
    Refusing refusing_;
    std::optional<CodeMarks> marks_;  // where the vector instructions mark the codes
    Block blocks_[2];
    // The pieces of the block being written; one block's pieces are in the
    // output before the next one's are handed out.
    std::vector<std::unique_ptr<Piece>> pieces_;
    unsigned filling_ = 0;
    ByteStats counted_;

    std::mutex mutex_;
    std::condition_variable work_ready_;
    std::condition_variable work_done_;
    Block* current_ = nullptr;  // the block whose pieces are being written
    std::size_t claimed_ = 0;
    std::size_t done_ = 0;
    bool stopping_ = false;
    // Last, so that the threads stop before what they use goes.
    std::vector<std::jthread> threads_;
};

}  // namespace dezarple
