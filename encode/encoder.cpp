#include "encode/encoder.hpp"

#include <optional>
#include <stdexcept>
#include <string_view>

#include "encode/encode_source.hpp"

namespace dezarple {
namespace {

class StringSink final : public ByteSink, public MappedTextSink {
public:
    explicit StringSink(std::string& into) : into_(into) {}
    void write(std::span<const unsigned char> bytes) override {
        into_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    OutputBuffer& open(std::uint64_t) override { return out_.emplace(*this, 64 * 1024); }
    void flush() {
        if (out_) out_->flush();
    }

private:
    std::string& into_;
    std::optional<OutputBuffer> out_;
};

}  // namespace

std::string encode_mapped_text(std::span<const unsigned char> data, const EncodeSettings& settings,
                               unsigned processors) {
    if (const auto refusal = stored_name_refusal(settings.stamp.name)) {
        throw std::invalid_argument(*refusal);
    }
    if (const auto refusal = stamp_fields_refusal(settings.stamp.date)) throw std::invalid_argument(*refusal);
    MemoryTwice source(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    std::string file;
    StringSink sink(file);
    encode_source(source, sink, settings, ThreadPlan(processors));
    sink.flush();
    return file;
}

}  // namespace dezarple
