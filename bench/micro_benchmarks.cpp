// SPDX-License-Identifier: MIT
// Throughput of the conversion core in memory, in bytes of S-record text per
// second: the text reader, read_hex and the whole conversion loop.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/conversion.hpp"
#include "core/hex.hpp"
#include "core/memory_stream.hpp"
#include "core/pair_decoder.hpp"
#include "pseudo_random.hpp"
#include "support/srec_text.hpp"

namespace {

// S1 records holding `data_bytes` bytes, `record_bytes` to a record.
std::string records(std::size_t data_bytes, std::size_t record_bytes, const char* line_end)
{
    hexsys_bench::PseudoRandomBytes random;
    std::array<unsigned char, 32> data{};
    std::string text;
    for (std::size_t done = 0; done < data_bytes; done += record_bytes) {
        for (std::size_t i = 0; i < record_bytes; ++i) {
            data.at(i) = random.next();
        }
        hexsys_test::append_record(text, '1', static_cast<std::uint16_t>(done), data.data(), record_bytes,
                                    line_end);
    }
    return text;
}

constexpr std::size_t data_size = std::size_t{1} << 20U;

// The program's default start address, the first byte behind the header.
constexpr std::uint32_t startaddr = hexsys::header_size;

void text_reader(benchmark::State& state)
{
    const std::string text = records(data_size, 32, "\r\n");
    std::array<char, (hexsys::s1::max_short_line_length + 2)> buffer{};
    for (auto _ : state) {
        hexsys::MemorySource bytes(text.data(), text.size());
        hexsys::DosTextStream source(bytes);
        while (source.read_line(buffer.data(), buffer.size()).status == hexsys::TextStatus::line) {
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(text_reader);

void read_hex(benchmark::State& state)
{
    const std::array<const char*, 6> fields = {"1A", "ff", "7", " 5", "-F", "0x1F"};
    std::size_t characters = 0;
    for (const char* field : fields) {
        characters += std::char_traits<char>::length(field);
    }
    for (auto _ : state) {
        for (const char* field : fields) {
            benchmark::DoNotOptimize(hexsys::read_hex(field, 2));
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * characters));
}
BENCHMARK(read_hex);

// Converts `text` into memory for every iteration of `state`; each
// iteration overwrites the file of the one before, so after the first no
// memory is allocated for it.
void convert_repeatedly(benchmark::State& state, const std::string& text,
                        hexsys::PairDecoder decoder = hexsys::fastest_pair_decoder())
{
    std::vector<unsigned char> file;
    for (auto _ : state) {
        hexsys::MemorySource source(text.data(), text.size());
        hexsys::MemorySink destination(file);
        if (hexsys::convert(source, destination, startaddr, hexsys::ConvertOptions{hexsys::Rules::lenient, decoder})) {
            state.SkipWithError("conversion failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Arguments: data bytes per record, and 1 for CR LF line ends, 0 for LF.
void conversion(benchmark::State& state)
{
    const auto record_bytes = static_cast<std::size_t>(state.range(0));
    const std::string text = records(data_size, record_bytes, state.range(1) != 0 ? "\r\n" : "\n");
    convert_repeatedly(state, text);
}
BENCHMARK(conversion)->Args({32, 1})->Args({16, 1})->Args({32, 0})->Args({5, 1});

// The whole conversion of 32-byte records with CR LF, with each hex pair
// decoder in turn: 0 portable, 1 SSE2, 2 AVX2 (3, SIMD128, runs only in WebAssembly).
void conversion_by_decoder(benchmark::State& state)
{
    const auto decoder = static_cast<hexsys::PairDecoder>(state.range(0));
    if (!hexsys::can_run(decoder)) {
        state.SkipWithError("this decoder cannot run here");
        return;
    }
    const std::string text = records(data_size, 32, "\r\n");
    convert_repeatedly(state, text, decoder);
}
BENCHMARK(conversion_by_decoder)->Arg(0)->Arg(1)->Arg(2);

}  // namespace

BENCHMARK_MAIN();
