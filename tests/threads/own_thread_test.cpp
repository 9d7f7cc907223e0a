// The project's own thread and stop token, which stand in for the standard
// library's where it has none: built and tested here beside the standard's.
#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "threads/thread.hpp"

namespace dezarple::own_thread {
namespace {

TEST(OwnThread, StopsAndJoinsItsWorkWhenItGoes) {
    std::atomic<bool> saw_stop{false};
    {
        Thread thread([&](StopToken stop) {
            while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            saw_stop = true;
        });
        EXPECT_TRUE(thread.joinable());
    }
    EXPECT_TRUE(saw_stop);
}

TEST(OwnThread, RunsWorkThatTakesNoTokenAndJoinsOnAssignment) {
    std::atomic<int> ran{0};
    Thread thread([&] { ++ran; });
    thread = Thread([&] { ++ran; });
    Thread moved = std::move(thread);
    EXPECT_FALSE(thread.joinable());
    moved.join();
    EXPECT_EQ(ran, 2);
}

TEST(OwnThread, AStopIsAskedForOnceAndOnlyWhereThereIsAState) {
    StopSource none{no_stop_state};
    EXPECT_FALSE(none.stop_possible());
    EXPECT_FALSE(none.request_stop());
    EXPECT_FALSE(none.get_token().stop_requested());

    StopSource source;
    const StopToken token = source.get_token();
    EXPECT_TRUE(token.stop_possible());
    EXPECT_FALSE(token.stop_requested());
    EXPECT_TRUE(source.request_stop());
    EXPECT_FALSE(source.request_stop());
    EXPECT_TRUE(token.stop_requested());
    EXPECT_FALSE(StopToken{}.stop_possible());
}

}  // namespace
}  // namespace dezarple::own_thread
