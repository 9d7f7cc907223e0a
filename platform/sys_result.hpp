#pragma once
#include <optional>
#include <string_view>
#include <utility>

namespace dezarple {

// Why a call on the system gave nothing: the error number it failed with,
// or a refusal of this program's own, in words (text that lasts as long as
// the program), where the call would have done something unwanted.
struct SysError {
    int number = 0;            // 0 for a refusal
    std::string_view refusal;  // set only when number is 0
};

inline SysError failed_with(int error_number) { return {error_number, {}}; }
inline SysError refused(std::string_view reason) { return {0, reason}; }

// What the platform layer gives back: a value, or why there is none.
template <class T>
class [[nodiscard]] SysResult {
public:
    SysResult(T value) : value_(std::move(value)) {}
    SysResult(SysError error) : error_(error) {}

    explicit operator bool() const { return value_.has_value(); }
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    // Only when there is no value.
    const SysError& error() const { return error_; }

private:
    std::optional<T> value_;
    SysError error_;
};

// The same for a call that gives nothing but its success.
template <>
class [[nodiscard]] SysResult<void> {
public:
    SysResult() = default;
    SysResult(SysError error) : error_(error), failed_(true) {}

    explicit operator bool() const { return !failed_; }
    const SysError& error() const { return error_; }

private:
    SysError error_;
    bool failed_ = false;
};
using SysStatus = SysResult<void>;

}  // namespace dezarple
