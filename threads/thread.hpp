#pragma once
// The thread and stop token the programs use: the standard library's where
// it has them, else the small equivalent over std::thread below, so that
// the core builds with a library that lacks them (the WebAssembly
// build's). The equivalent is built everywhere, so that its tests run.
#include <atomic>
#include <memory>
#include <thread>
#include <type_traits>
#include <utility>
#include <version>

namespace dezarple::own_thread {

struct NoStopState {
    explicit NoStopState() = default;
};
inline constexpr NoStopState no_stop_state{};

class StopToken {
public:
    StopToken() noexcept = default;
    bool stop_requested() const noexcept { return state_ && state_->load(std::memory_order_acquire); }
    bool stop_possible() const noexcept { return state_ != nullptr; }

private:
    friend class StopSource;
    explicit StopToken(std::shared_ptr<std::atomic<bool>> state) : state_(std::move(state)) {}
    std::shared_ptr<std::atomic<bool>> state_;
};

class StopSource {
public:
    StopSource() : state_(std::make_shared<std::atomic<bool>>(false)) {}
    explicit StopSource(NoStopState) noexcept {}
    StopToken get_token() const noexcept { return StopToken(state_); }
    bool stop_requested() const noexcept { return state_ && state_->load(std::memory_order_acquire); }
    bool stop_possible() const noexcept { return state_ != nullptr; }
    bool request_stop() noexcept {
        return state_ && !state_->exchange(true, std::memory_order_acq_rel);
    }

private:
    std::shared_ptr<std::atomic<bool>> state_;
};

// Asks its work to stop, then joins it, when it goes; gives its work its
// stop token where the work takes one.
class Thread {
public:
    Thread() noexcept = default;
    template <typename Work>
        requires(!std::is_same_v<std::remove_cvref_t<Work>, Thread>)
    explicit Thread(Work&& work) {
        if constexpr (std::is_invocable_v<std::decay_t<Work>, StopToken>) {
            thread_ = std::thread(std::forward<Work>(work), stop_.get_token());
        } else {
            thread_ = std::thread(std::forward<Work>(work));
        }
    }
    Thread(Thread&&) noexcept = default;
    Thread& operator=(Thread&& other) noexcept {
        if (this != &other) {
            finish();
            thread_ = std::move(other.thread_);
            stop_ = std::move(other.stop_);
        }
        return *this;
    }
    ~Thread() { finish(); }

    bool joinable() const noexcept { return thread_.joinable(); }
    void join() { thread_.join(); }
    bool request_stop() noexcept { return stop_.request_stop(); }
    StopToken get_stop_token() const noexcept { return stop_.get_token(); }

private:
    void finish() noexcept {
        if (thread_.joinable()) {
            stop_.request_stop();
            thread_.join();
        }
    }

    StopSource stop_;
    std::thread thread_;
};

}  // namespace dezarple::own_thread

#if defined(__cpp_lib_jthread)
#include <stop_token>

namespace dezarple {

using Thread = std::jthread;
using StopSource = std::stop_source;
using StopToken = std::stop_token;
using NoStopState = std::nostopstate_t;
inline constexpr NoStopState no_stop_state = std::nostopstate;

}  // namespace dezarple

#else

namespace dezarple {

using Thread = own_thread::Thread;
using StopSource = own_thread::StopSource;
using StopToken = own_thread::StopToken;
using NoStopState = own_thread::NoStopState;
inline constexpr NoStopState no_stop_state = own_thread::no_stop_state;

}  // namespace dezarple
#endif
