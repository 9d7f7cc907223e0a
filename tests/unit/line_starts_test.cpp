#include <gtest/gtest.h>

#include <stop_token>
#include <string>

#include "decode/range_jobs.hpp"
#include "format/byte_source.hpp"

namespace dezarple {
namespace {

// One long line; the read numbered `stopping_read` asks the search to stop.
class StoppingSource final : public ByteSource {
public:
    StoppingSource(std::string_view bytes, std::stop_source& stopper, int stopping_read)
        : memory_(bytes), stopper_(stopper), stopping_read_(stopping_read) {}
    std::size_t read(std::span<unsigned char> into) override { return memory_.read(into); }
    bool random_access() const override { return true; }
    std::size_t read_at(std::uint64_t offset, std::span<unsigned char> into) override {
        if (++reads == stopping_read_) stopper_.request_stop();
        return memory_.read_at(offset, into);
    }
    int reads = 0;

private:
    MemorySource memory_;
    std::stop_source& stopper_;
    int stopping_read_;
};

// A search for a line start asked to stop gives up soon, not at the end of
// a long line, and keeps nothing that a later search would take as found.
TEST(LineStarts, ASearchAskedToStopGivesUpAndKeepsNothing) {
    const std::string bytes = std::string(1 << 20, 'a') + "\nb\n";
    std::stop_source stopper;
    StoppingSource source(bytes, stopper, 3);
    LineStarts starts(source);

    const LineStarts::Found given_up = starts.after(10, stopper.get_token());
    EXPECT_FALSE(given_up.start);
    EXPECT_FALSE(given_up.failed_at);
    EXPECT_LE(source.reads, 3);

    const LineStarts::Found found = starts.after(20);
    ASSERT_TRUE(found.start);
    EXPECT_EQ(*found.start, bytes.size() - 2);
}

}  // namespace
}  // namespace dezarple
