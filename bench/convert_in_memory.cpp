// SPDX-License-Identifier: MIT
// The native core's time for the conversion itself, source bytes in memory
// to system-file bytes, as the browser page's module converts:
//   convert_in_memory FILE ROUNDS [DECODER]
// prints the median of ROUNDS conversions in milliseconds and the size of
// the system file, with the fastest decoder or the one named (sse2, avx2,
// portable). bench/web_page.mjs sets it beside the page's time.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/conversion.hpp"
#include "core/memory_stream.hpp"
#include "core/pair_decoder.hpp"

namespace {

// The decoder named `name`, if one of that name runs here.
std::optional<hexsys::PairDecoder> decoder_named(const char* name)
{
    for (const auto decoder : hexsys::built_pair_decoders) {
        if (std::strcmp(hexsys::name_of(decoder), name) == 0 && hexsys::can_run(decoder)) {
            return decoder;
        }
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 3 && argc != 4) {
        std::fputs("usage: convert_in_memory FILE ROUNDS [DECODER]\n", stderr);
        return 2;
    }
    hexsys::ConvertOptions options;
    if (argc == 4) {
        const auto decoder = decoder_named(argv[3]);
        if (!decoder) {
            std::fprintf(stderr, "no decoder %s runs here\n", argv[3]);
            return 2;
        }
        options.decoder = *decoder;
    }
    std::ifstream file(argv[1], std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const int rounds = std::max(1, std::atoi(argv[2]));
    std::vector<double> times;
    std::vector<unsigned char> output;
    for (int round = 0; round < rounds; ++round) {
        output.clear();
        const auto start = std::chrono::steady_clock::now();
        hexsys::MemorySource source(text.data(), text.size());
        hexsys::MemorySink sink(output);
        if (hexsys::convert(source, sink, 8, options)) {
            std::fputs("the conversion failed\n", stderr);
            return 1;
        }
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::nth_element(times.begin(), times.begin() + rounds / 2, times.end());
    std::printf("%.3f %zu\n", times[static_cast<std::size_t>(rounds / 2)], output.size());
    return 0;
}
