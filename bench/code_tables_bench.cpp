// Code table building per stream version, and symbol reading through the
// decode lookups.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "stream/code_tables.h"

namespace {

using namespace kaz::stream;

void BM_BuildSymbolTables(benchmark::State& state) {
    const auto version = static_cast<uint8_t>(state.range(0));
    auto tables = std::make_unique<SymbolTables>();
    for (auto _ : state) {
        build_symbol_tables(version, *tables);
        benchmark::DoNotOptimize(tables->lookup[2].entry[0]);
    }
}
BENCHMARK(BM_BuildSymbolTables)->Arg(version_1_1)->Arg(version_2_0)->Arg(version_3_0);

void BM_BuildEncoderTables(benchmark::State& state) {
    auto tables = std::make_unique<EncoderCodeTables>();
    for (auto _ : state) {
        build_encoder_code_tables(*tables);
        benchmark::DoNotOptimize(tables->code[0].length[0]);
    }
}
BENCHMARK(BM_BuildEncoderTables);

// Packs bits first-highest into bytes.
struct ByteWriter {
    std::vector<uint8_t> bytes;
    uint64_t acc = 0;
    unsigned fill = 0;
    void put_bits(uint32_t bits, unsigned count) {
        acc = (acc << count) | (bits & ((1u << count) - 1));
        fill += count;
        while (fill >= 8) {
            fill -= 8;
            bytes.push_back(static_cast<uint8_t>(acc >> fill));
        }
    }
    void flush() {
        if (fill) put_bits(0, 8 - fill);
        for (int i = 0; i < 8; ++i) bytes.push_back(0);  // room for peeks at the end
    }
};

// Reads bits first-highest from a byte buffer, four bytes at a time.
struct ByteReader {
    const uint8_t* data;
    std::size_t bit = 0;
    uint32_t peek_bits(unsigned n) const {
        const uint8_t* p = data + (bit >> 3);
        const uint32_t word = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
        return (word << (bit & 7)) >> (32 - n);
    }
    void skip_bits(unsigned n) { bit += n; }
};

// Symbols drawn roughly by the stored weights: a cheap mix of frequent and
// rare symbols of all three tables, as a frame holds them.
void BM_ReadSymbols(benchmark::State& state) {
    const auto version = static_cast<uint8_t>(state.range(0));
    auto tables = std::make_unique<SymbolTables>();
    build_symbol_tables(version, *tables);
    constexpr unsigned symbol_total = 1 << 16;
    ByteWriter w;
    uint32_t seed = 12345;
    for (unsigned i = 0; i < symbol_total; ++i) {
        seed = seed * 1103515245u + 12345u;
        const unsigned r = (seed >> 16) & 0xFF;
        const uint8_t symbol = static_cast<uint8_t>(r < 192 ? (r & 0x0F) : r);
        write_symbol(tables->code[i % 3], symbol, w);
    }
    w.flush();
    for (auto _ : state) {
        ByteReader reader{w.bytes.data()};
        unsigned sum = 0;
        for (unsigned i = 0; i < symbol_total; ++i) sum += read_symbol(*tables, i % 3, reader);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * symbol_total);
}
BENCHMARK(BM_ReadSymbols)->Arg(version_1_1)->Arg(version_2_0)->Arg(version_3_0);

}  // namespace

BENCHMARK_MAIN();
