// The second pass's reader: every byte once and in order, whether it reads
// ahead on a thread or in line, and a failed read thrown with what came
// before it delivered.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <initializer_list>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "encode/read_ahead.hpp"
#include "threads/thread_start.hpp"

namespace dezarple {
namespace {

// Hands out `bytes` at most `chunk` at a time, and fails the read that
// would start at `fail_at`.
class StagedSource final : public ByteSource {
public:
    StagedSource(std::string bytes, std::size_t chunk, std::size_t fail_at = std::string::npos)
        : bytes_(std::move(bytes)), chunk_(chunk), fail_at_(fail_at) {}
    std::size_t read(std::span<unsigned char> into) override {
        if (at_ == fail_at_) throw Failed{read_failure(EIO)};
        const std::size_t n = std::min({into.size(), chunk_, bytes_.size() - at_});
        std::copy_n(bytes_.data() + at_, n, into.data());
        at_ += n;
        return n;
    }

private:
    std::string bytes_;
    std::size_t chunk_;
    std::size_t fail_at_;
    std::size_t at_ = 0;
};

std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 % 251);
    return bytes;
}

enum class Way { ahead, in_line, refused };

TEST(ReadAhead, GivesEveryByteOnceInOrder) {
    std::vector<unsigned char> memory(64);
    for (const Way way : {Way::ahead, Way::in_line, Way::refused}) {
        for (const std::size_t size : std::initializer_list<std::size_t>{0, 1, 31, 32, 33, 64, 65, 1000}) {
            for (const std::size_t chunk : std::initializer_list<std::size_t>{7, 32, 1000}) {
                SCOPED_TRACE(::testing::Message() << "way " << static_cast<int>(way) << ", " << size
                                                  << " bytes in chunks of " << chunk);
                std::optional<ScopedThreadStartCheck> refusal;
                if (way == Way::refused) {
                    refusal.emplace([](ThreadUse) { throw std::system_error(EAGAIN, std::generic_category()); });
                }
                const std::string bytes = pattern(size);
                StagedSource source(bytes, chunk);
                ReadAhead reader(source, memory, way != Way::in_line);
                std::string read;
                for (std::span<const unsigned char> next; !(next = reader.next()).empty();) {
                    read.append(next.begin(), next.end());
                }
                EXPECT_EQ(read, bytes);
                EXPECT_TRUE(reader.next().empty()) << "past the end";
            }
        }
    }
}

TEST(ReadAhead, AFailedReadIsThrownAfterTheBytesBeforeIt) {
    std::vector<unsigned char> memory(64);
    for (const bool ahead : {true, false}) {
        const std::string bytes = pattern(200);
        StagedSource source(bytes, 32, 96);
        ReadAhead reader(source, memory, ahead);
        std::string read;
        try {
            for (std::span<const unsigned char> next; !(next = reader.next()).empty();) {
                read.append(next.begin(), next.end());
            }
            ADD_FAILURE() << "no failure";
        } catch (const Failed& failed) {
            EXPECT_TRUE(is_read_failure(failed));
        }
        EXPECT_EQ(read, bytes.substr(0, 96)) << (ahead ? "ahead" : "in line");
    }
}

}  // namespace
}  // namespace dezarple
