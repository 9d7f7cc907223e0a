// Writes deterministic source data for the whole-program benchmark:
//   make_source random|text SIZE_BYTES FILE
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_inputs.hpp"

int main(int argc, char** argv) {
    if (argc != 4 || (std::strcmp(argv[1], "random") != 0 && std::strcmp(argv[1], "text") != 0)) {
        std::fprintf(stderr, "usage: make_source random|text SIZE_BYTES FILE\n");
        return 1;
    }
    const bool random = std::strcmp(argv[1], "random") == 0;
    const auto size = std::strtoull(argv[2], nullptr, 10);
    std::FILE* out = std::fopen(argv[3], "wb");
    if (out == nullptr) {
        std::perror(argv[3]);
        return 1;
    }
    // In pieces of 1 MiB, each from its own seed, so that memory stays small.
    constexpr unsigned long long piece = 1 << 20;
    for (unsigned long long done = 0, seed = 1; done < size; done += piece, ++seed) {
        const auto n = static_cast<std::size_t>(size - done < piece ? size - done : piece);
        const std::string data = random ? dezarple::bench::random_bytes(n, static_cast<unsigned>(seed))
                                        : dezarple::bench::text_bytes(n, static_cast<unsigned>(seed));
        if (std::fwrite(data.data(), 1, data.size(), out) != data.size()) {
            std::perror(argv[3]);
            return 1;
        }
    }
    if (std::fclose(out) != 0) {
        std::perror(argv[3]);
        return 1;
    }
    return 0;
}
