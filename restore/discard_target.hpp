#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "restore/restore_target.hpp"

namespace dezarple {

// Keeps nothing and counts what would have been restored: for checking a
// file, or listing it, without writing anything.
class DiscardTarget final : public RestoreTarget {
public:
    OutputBuffer& create(const std::string& name) override;
    void close() override;
    std::optional<Failure> abandon() override;
    void apply_stamp(PackedStamp stamp) override;
    bool can_take_out() const override { return true; }
    void take_out(std::uint64_t offset, std::uint64_t count) override;

    // The bytes handed on so far; all of them once close() or abandon()
    // has been called.
    std::uint64_t size() const { return sink_.counted; }
    // The name create() was given, if it was called.
    const std::optional<std::string>& name() const { return name_; }

private:
    class Sink final : public ByteSink {
    public:
        void write(std::span<const unsigned char> taken) override { counted += taken.size(); }
        std::uint64_t counted = 0;
    };

    Sink sink_;
    std::optional<std::string> name_;
    std::optional<OutputBuffer> buffer_;
};

}  // namespace dezarple
