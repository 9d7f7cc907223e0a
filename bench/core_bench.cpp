// The decoding core in memory: header read once, every data line decoded
// into a memory sink. Rates are of mapped text read. And the encoding core:
// the count, the choice of the map and every line written, from memory to
// a sink that only counts; rates are of source read.
#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>

#include "bench_inputs.hpp"
#include "decode/mapped_text_reader.hpp"
#include "dezarple/restore_report.hpp"
#include "encode/byte_stats.hpp"
#include "encode/code_table.hpp"
#include "encode/encode_source.hpp"
#include "encode/mapped_text_writer.hpp"
#include "format/byte_source.hpp"
#include "format/simd_level.hpp"
#include "platform/console.hpp"
#include "restore/restore_target.hpp"

namespace dezarple::bench {
namespace {


class QuietConsole final : public Console {
public:
    void out(std::string_view) override {}
    void err(std::string_view) override {}
};

// Takes the restored bytes in memory: the output buffer gathers them, and
// the sink only counts each full buffer, so that what is measured is the
// decoding and not the copying of 16 MiB into fresh memory.
class CountingTarget final : public RestoreTarget {
public:
    OutputBuffer& create(const std::string&) override {
        sink_.count = 0;
        return buffer_.emplace(sink_);
    }
    void close() override { buffer_->flush(); }
    std::optional<Failure> abandon() override {
        buffer_->flush();
        return std::nullopt;
    }
    void apply_stamp(PackedStamp) override {}
    std::size_t size() const { return sink_.count; }

private:
    struct Sink final : ByteSink {
        void write(std::span<const unsigned char> bytes) override {
            benchmark::DoNotOptimize(bytes.data());
            count += bytes.size();
        }
        std::size_t count = 0;
    };
    Sink sink_;
    std::optional<OutputBuffer> buffer_;
};

const std::string& mapped_input(const std::string& kind, std::size_t size) {
    static std::map<std::pair<std::string, std::size_t>, std::string> made;
    auto& file = made[{kind, size}];
    if (file.empty()) file = mapped_text_of(kind == "random" ? random_bytes(size) : text_bytes(size));
    return file;
}

void decode_core(benchmark::State& state, const std::string& kind, SimdLevel level, std::size_t source_size,
                 DecodeThreads threads) {
    if (runnable_simd_level(level) != level) {
        state.SkipWithError("this processor lacks the instructions");
        return;
    }
    const std::string& file = mapped_input(kind, source_size);
    CountingTarget target;
    QuietConsole console;
    for (auto _ : state) {
        MemorySource source(file);
        MappedTextReader reader(source, level);
        const int status = restore_from(reader, "IN.ASC", target, console, threads);
        if (status != 0 || target.size() != source_size) state.SkipWithError("the decode failed");
        benchmark::DoNotOptimize(target.size());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file.size()));
    state.counters["restored_per_mapped"] = static_cast<double>(source_size) / static_cast<double>(file.size());
}

const std::string& source_input(const std::string& kind, std::size_t size) {
    static std::map<std::pair<std::string, std::size_t>, std::string> made;
    auto& source = made[{kind, size}];
    if (source.empty()) source = kind == "random" ? random_bytes(size) : text_bytes(size);
    return source;
}

struct CountingSink final : ByteSink {
    void write(std::span<const unsigned char> bytes) override {
        benchmark::DoNotOptimize(bytes.data());
        count += bytes.size();
    }
    std::size_t count = 0;
};

struct CountingOutput final : MappedTextSink {
    OutputBuffer& open(std::uint64_t) override { return out.emplace(sink); }
    CountingSink sink;
    std::optional<OutputBuffer> out;
};

// The whole encoding, as the program makes it, on `processors`.
void encode_core(benchmark::State& state, const std::string& kind, std::size_t source_size, unsigned processors) {
    const std::string& text = source_input(kind, source_size);
    EncodeSettings settings;
    settings.stamp.name = "OUT.BIN";
    std::size_t written = 0;
    for (auto _ : state) {
        MemoryTwice source(text);
        CountingOutput output;
        encode_source(source, output, settings, ThreadPlan(processors));
        output.out->flush();
        written = output.sink.count;
        benchmark::DoNotOptimize(written);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(source_size));
    state.counters["mapped_per_source"] = static_cast<double>(written) / static_cast<double>(source_size);
}

// What each pass costs of the whole: the count alone, the writing alone (in
// line, or on workers, which also count the bytes again, as the second pass
// must).
enum class EncodePart { counting, writing };

void encode_part(benchmark::State& state, const std::string& kind, std::size_t source_size, EncodePart part,
                 unsigned workers) {
    const std::string& text = source_input(kind, source_size);
    const std::span<const unsigned char> source(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    EncodeSettings settings;
    settings.stamp.name = "OUT.BIN";
    // In blocks, as the program reads them.
    constexpr std::size_t block = 256 * 1024;
    const auto count = [&] {
        ByteStats stats;
        for (std::size_t at = 0; at < source.size(); at += block) stats.add(source.subspan(at, std::min(block, source.size() - at)));
        return stats;
    };
    const auto table = choose_codes(count());
    if (!table) {
        state.SkipWithError("no map");
        return;
    }
    for (auto _ : state) {
        if (part == EncodePart::counting) {
            benchmark::DoNotOptimize(count());
            continue;
        }
        CountingSink sink;
        OutputBuffer out(sink);
        WriterThreads threads;
        threads.workers = workers;
        MappedTextWriter writer(out, *table, threads);
        if (writer.workers() != workers) {
            state.SkipWithError("workers did not start");
            return;
        }
        writer.write_header(settings);
        for (std::size_t at = 0; at < source.size(); at += block) writer.put(source.subspan(at, std::min(block, source.size() - at)));
        writer.finish();
        out.flush();
        benchmark::DoNotOptimize(sink.count);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(source_size));
}

// Each kind of data at each level, from memory that the caches hold (1 MiB
// of source) and from main memory (16 MiB); and with the best level, shared
// by three workers as the program shares it where four processors are free;
// and the encoding of each kind.
void register_all() {
    const std::pair<const char*, SimdLevel> levels[] = {
        {"avx2", SimdLevel::avx2}, {"sse2", SimdLevel::sse2}, {"portable", SimdLevel::portable}};
    const DecodeThreads one_thread{};
    const DecodeThreads shared{3, 128 * 1024};
    for (const std::size_t size : {std::size_t{1} << 20, std::size_t{16} << 20}) {
        for (const char* kind : {"random", "text"}) {
            for (const auto& [name, level] : levels) {
                const std::string label = std::string("core/") + kind + "/" + name + "/" +
                                          std::to_string(size >> 20) + "MiB";
                benchmark::RegisterBenchmark(label.c_str(), decode_core, std::string(kind), level, size, one_thread)
                    ->Unit(benchmark::kMillisecond);
            }
            const std::string label =
                std::string("core/") + kind + "/best+3workers/" + std::to_string(size >> 20) + "MiB";
            benchmark::RegisterBenchmark(label.c_str(), decode_core, std::string(kind), best_simd_level(), size,
                                         shared)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            // On one processor, on four, and on fifteen, as the program shares the work.
            for (const unsigned processors : {1u, 4u, 15u}) {
                const std::string encode_label = std::string("encode/") + kind + "/" + std::to_string(processors) +
                                                 "processors/" + std::to_string(size >> 20) + "MiB";
                auto* registered = benchmark::RegisterBenchmark(encode_label.c_str(), encode_core, std::string(kind),
                                                                size, processors);
                registered->Unit(benchmark::kMillisecond);
                if (processors > 1) registered->UseRealTime();
            }
            struct Part {
                const char* name;
                EncodePart part;
                unsigned workers;
            };
            const Part parts[] = {{"count-only/", EncodePart::counting, 0},
                                  {"write-only/", EncodePart::writing, 0},
                                  {"write-only+3workers/", EncodePart::writing, 3},
                                  {"write-only+7workers/", EncodePart::writing, 7}};
            for (const auto& [part_name, part, workers] : parts) {
                const std::string encode_label =
                    std::string("encode/") + kind + "/" + part_name + std::to_string(size >> 20) + "MiB";
                auto* registered = benchmark::RegisterBenchmark(encode_label.c_str(), encode_part, std::string(kind),
                                                                size, part, workers);
                registered->Unit(benchmark::kMillisecond);
                if (workers > 0) registered->UseRealTime();
            }
        }
    }
}

}  // namespace
}  // namespace dezarple::bench

int main(int argc, char** argv) {
    dezarple::bench::register_all();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
