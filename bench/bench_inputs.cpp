#include "bench_inputs.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "encode/encoder.hpp"

namespace dezarple::bench {
namespace {

// xorshift64*: fast, and the same on every machine.
class Random {
public:
    // The added 1 lets seed 0 start from a state other than zero; shifts and exclusive-ors alone
    // would keep a zero state at zero.
    explicit Random(unsigned seed) : state_(0x9E3779B97F4A7C15ull * (seed + 1)) {}
    std::uint64_t next() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return state_ * 0x2545F4914F6CDD1Dull;
    }
    // Gives 0 to n - 1; n must not be 0.
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }

private:
    std::uint64_t state_;
};

}  // namespace

std::string random_bytes(std::size_t size, unsigned seed) {
    Random random(seed);
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; i += 8) {
        const std::uint64_t word = random.next();
        // Takes the low byte first by shifting, so the host's byte order does not matter. For size
        // 10 the second word supplies only two bytes.
        for (std::size_t k = 0; k < 8 && i + k < size; ++k) data[i + k] = static_cast<char>(word >> (8 * k));
    }
    return data;
}

std::string text_bytes(std::size_t size, unsigned seed) {
    static constexpr std::array<std::string_view, 32> words = {
        "the",    "of",     "and",     "to",      "a",      "in",     "file",   "is",
        "that",   "line",   "restore", "mapped",  "text",   "byte",   "with",   "for",
        "as",     "on",     "check",   "it",      "be",     "are",    "from",   "this",
        "decode", "output", "reader",  "program", "format", "stamp",  "escape", "value"};
    Random random(seed);
    std::string text;
    // The last word starts at size - 1 at the latest and adds at most 7 letters and 2 more
    // characters, so the text never outgrows this.
    text.reserve(size + 16);
    std::size_t line = 0;
    while (text.size() < size) {
        const std::string_view word = words[random.below(words.size())];
        text += word;
        line += word.size() + 1;
        const std::size_t roll = random.below(100);
        // The limit is drawn anew for each word, from 60 to 79: a count of 61 may break the line,
        // and 80 always does.
        if (line > 60 + random.below(20)) {
            text += roll < 30 ? ".\n" : "\n";
            line = 0;
        } else {
            text += roll < 8 ? ", " : roll < 11 ? ". " : " ";
        }
    }
    // Cuts off the overshoot, perhaps in the middle of a word.
    text.resize(size);
    return text;
}

std::string mapped_text_of(const std::string& data) {
    EncodeSettings settings;
    settings.stamp.name = "OUT.BIN";
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    return encode_mapped_text(std::span<const unsigned char>(bytes, data.size()), settings);
}

}  // namespace dezarple::bench
