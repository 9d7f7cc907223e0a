#pragma once
#include <optional>
#include <string>
#include <vector>

#include "restore/restore_target.hpp"

namespace dezarple {

// Collects the restored file in memory, for tests, benchmarks and fuzzers.
class MemoryTarget final : public RestoreTarget {
public:
    OutputBuffer& create(const std::string& name) override;
    void close() override;
    std::optional<Failure> abandon() override;
    void apply_stamp(PackedStamp stamp) override;
    bool can_take_out() const override { return true; }
    void take_out(std::uint64_t offset, std::uint64_t count) override;

    // Set once create() has been called.
    std::optional<std::string> name;
    std::vector<unsigned char> bytes;
    bool closed = false;
    std::optional<PackedStamp> stamp;

private:
    class Sink final : public ByteSink {
    public:
        explicit Sink(std::vector<unsigned char>& into) : into_(into) {}
        void write(std::span<const unsigned char> taken) override {
            into_.insert(into_.end(), taken.begin(), taken.end());
        }

    private:
        std::vector<unsigned char>& into_;
    };

    Sink sink_{bytes};
    std::optional<OutputBuffer> buffer_;
};

}  // namespace dezarple
