#include "encode/encoder.hpp"

#include <stdexcept>

#include "encode/byte_stats.hpp"
#include "encode/code_table.hpp"
#include "encode/mapped_text_writer.hpp"

namespace dezarple {
namespace {

class StringSink final : public ByteSink {
public:
    explicit StringSink(std::string& into) : into_(into) {}
    void write(std::span<const unsigned char> bytes) override {
        into_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }

private:
    std::string& into_;
};

}  // namespace

std::string encode_mapped_text(std::span<const unsigned char> data, const EncodeSettings& settings) {
    if (const auto refusal = stored_name_refusal(settings.stamp.name)) {
        throw std::invalid_argument(*refusal);
    }
    if (const auto refusal = stamp_fields_refusal(settings.stamp.date)) throw std::invalid_argument(*refusal);
    ByteStats stats;
    stats.add(data);
    const auto table = choose_codes(stats, settings.codes);
    if (!table) throw Failed{failure_of(FailureKind::data_unmappable)};

    std::string file;
    StringSink sink(file);
    OutputBuffer out(sink, 64 * 1024);
    MappedTextWriter writer(out, *table);
    writer.write_header(settings);
    writer.put(data);
    writer.finish();
    out.flush();
    return file;
}

}  // namespace dezarple
