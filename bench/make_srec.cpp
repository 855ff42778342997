// SPDX-License-Identifier: MIT
// Writes an S-record file for the benchmarks and the instruction budgets
// (tests/instruction_budget.sh): an S0 header, S1 records of pseudo-random
// data (addresses wrap at 64 KiB, as S1 addresses must) and an S9 end
// record, with correct checksums.
//
//   make_srec [--data-bytes N] [--record-bytes R] [--lf] [--binary] OUT
//
// R data bytes a record, 32 unless given, up to 252, the most an S1 record
// holds. --lf ends lines with LF instead of CR LF; --binary writes the raw
// data bytes instead, for other tools to turn into records.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "pseudo_random.hpp"
#include "support/srec_text.hpp"

namespace {

struct Options {
    std::uint64_t data_bytes = std::uint64_t{64} * 1024 * 1024;
    unsigned record_bytes = 32;
    bool line_feed_only = false;
    bool binary = false;
    std::string out;
};

[[noreturn]] void usage()
{
    std::cerr << "usage: make_srec [--data-bytes N] [--record-bytes 1..252] [--lf] [--binary] OUT\n";
    std::exit(2);
}

Options parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--data-bytes" && i + 1 < argc) {
            options.data_bytes = std::strtoull(argv[++i], nullptr, 0);
        } else if (arg == "--record-bytes" && i + 1 < argc) {
            options.record_bytes = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 0));
        } else if (arg == "--lf") {
            options.line_feed_only = true;
        } else if (arg == "--binary") {
            options.binary = true;
        } else if (options.out.empty() && arg[0] != '-') {
            options.out = arg;
        } else {
            usage();
        }
    }
    if (options.out.empty() || options.record_bytes == 0 || options.record_bytes > 252) {
        usage();
    }
    return options;
}

}  // namespace

int main(int argc, char** argv)
{
    const Options options = parse(argc, argv);
    std::ofstream out(options.out, std::ios::binary | std::ios::trunc);
    const char* const line_end = options.line_feed_only ? "\n" : "\r\n";
    hexsys_bench::PseudoRandomBytes data;
    std::string text;
    std::vector<unsigned char> record(options.record_bytes);
    const unsigned char title[] = "bench";
    if (!options.binary) {
        hexsys_test::append_record(text, '0', 0, title, sizeof title - 1, line_end);
    }
    std::uint64_t address = 0;
    for (std::uint64_t left = options.data_bytes; left > 0;) {
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(left, options.record_bytes));
        for (std::size_t i = 0; i < count; ++i) {
            record[i] = data.next();
        }
        if (options.binary) {
            text.append(reinterpret_cast<const char*>(record.data()), count);
        } else {
            hexsys_test::append_record(text, '1', static_cast<std::uint16_t>(address), record.data(), count, line_end);
        }
        address += count;
        left -= count;
        if (text.size() >= (std::size_t{1} << 20U)) {
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
            text.clear();
        }
    }
    if (!options.binary) {
        hexsys_test::append_record(text, '9', 0, nullptr, 0, line_end);
    }
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) {
        std::cerr << "make_srec: cannot write " << options.out << '\n';
        return 1;
    }
    return 0;
}
