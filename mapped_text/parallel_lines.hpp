#pragma once
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "mapped_text/mapped_text_writer.hpp"
#include "mapped_text/output_buffer.hpp"

namespace dezarple {

// The data lines of a MappedTextWriter written on worker threads. A line
// ends where the codes from its start stop fitting, whatever came before
// it, so the caller's thread finds where each line of a block of the source
// ends from the lengths of its codes alone and cuts the lines into pieces;
// the workers, and the caller while it waits, write the pieces into buffers
// of their own, which go to the output in order. A block is filled and cut
// while the one before it is written.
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
        std::exception_ptr thrown;
    };
    struct Block {
        std::unique_ptr<unsigned char[]> data;
        std::size_t size = 0;
        std::size_t decided = 0;  // the bytes of its lines whose end is known
        bool misfit = false;      // the line after them does not fit the table
        bool in_flight = false;   // handed to the workers, and not yet to the output
        std::vector<std::unique_ptr<Piece>> pieces;
        std::size_t piece_count = 0;
    };

    void close_block(bool last);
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
    Block blocks_[2];
    unsigned filling_ = 0;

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
