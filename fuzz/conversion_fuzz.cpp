// SPDX-License-Identifier: MIT
// Fuzzes the whole conversion on arbitrary source bytes in memory and
// checks its result exactly against a plain model of the README's rules
// for short and long lines: on success the header and exactly the data of
// every S1 record, on an error its kind and the provisional header with the
// data of the whole records before the failure.
//
// The input is the source file itself, so any S-record file is a seed. It is
// converted with the usual reads (with each digit-pair decoder), with small
// ones, and from a source that fails at its end.
#include <algorithm>
#include <cstdint>
#include <istream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/conversion.hpp"
#include "core/pair_decoder.hpp"
#include "support/stream_io.hpp"
#include "support/system_file_bytes.hpp"
#include "fuzz_support.hpp"

using hexsys_fuzz::check;

namespace {

constexpr std::uint32_t startaddr = 0x1234;

constexpr std::size_t max_short_line = 78;

// The data bytes of the S1 record on a short line, or nothing when it is
// malformed: the count at position 2 (a signed 16-bit value) asks for
// count - 3 data fields from position 8 on, all within the line; a count
// below 4 asks for none.
std::optional<std::string> model_short_record(const std::string& line)
{
    const std::string text = line.back() == '\n' ? line.substr(0, line.size() - 1) : line;
    const auto count_field = hexsys_fuzz::model_read_hex(line.substr(2), 2);
    if (!count_field) {
        return std::nullopt;
    }
    const int count = static_cast<std::int16_t>(*count_field & 0xFFFFU);
    std::string data;
    if (count < 4) {
        return data;
    }
    const auto data_end = static_cast<std::size_t>(2 * count + 2);
    if (data_end > text.size()) {
        return std::nullopt;
    }
    for (std::size_t position = 8; position < data_end; position += 2) {
        const auto field = hexsys_fuzz::model_read_hex(line.substr(position), 2);
        if (!field) {
            return std::nullopt;
        }
        data += static_cast<char>(*field & 0xFFU);
    }
    return data;
}

// The data bytes of a long line (`text`, without its line feed), or nothing
// when it is not exactly one record: "S", a type digit, then hex digits
// only, two for the count and two for each byte it counts. Only S1 records
// give data: count - 3 bytes from position 8 on.
std::optional<std::string> model_long_record(const std::string& text)
{
    if (text[0] != 'S' || text[1] < '0' || text[1] > '9') {
        return std::nullopt;
    }
    for (std::size_t position = 2; position < text.size(); ++position) {
        if (hexsys_fuzz::digit_value(text[position]) < 0) {
            return std::nullopt;
        }
    }
    const auto pair = [&](std::size_t position) {
        return hexsys_fuzz::digit_value(text[position]) * 16 + hexsys_fuzz::digit_value(text[position + 1]);
    };
    const auto count = static_cast<std::size_t>(pair(2));
    if (text.size() != 4 + 2 * count) {
        return std::nullopt;
    }
    std::string data;
    for (std::size_t position = 8; text[1] == '1' && position < 2 * count + 2; position += 2) {
        data += static_cast<char>(pair(position));
    }
    return data;
}

struct Expected {
    std::optional<hexsys::ErrorKind> error;  // empty for success
    std::string data;             // data bytes in the file afterwards
    // How much of `data` may be in the file when reading stops with an
    // error before a line: the data of the whole records before it.
    std::vector<std::size_t> read_stops;
};

// A line is everything up to its line feed. One of at most max_short_line
// characters keeps the lenient field rules; a longer one must be exactly
// one record.
Expected model_convert(const std::string& raw)
{
    Expected expected;
    for (const std::string& line : hexsys_fuzz::parts_of(hexsys_fuzz::dos_text(raw), std::string::npos)) {
        expected.read_stops.push_back(expected.data.size());
        const std::string text = line.back() == '\n' ? line.substr(0, line.size() - 1) : line;
        std::optional<std::string> record;
        if (text.size() > max_short_line) {
            record = model_long_record(text);
        } else if (line[0] != 'S') {
            record = std::nullopt;
        } else if (line.size() < 2 || line[1] != '1') {
            record = "";
        } else {
            record = model_short_record(line);
        }
        if (!record) {
            expected.error = hexsys::ErrorKind::incorrect_format;
            return expected;
        }
        expected.data += *record;
    }
    expected.read_stops.push_back(expected.data.size());
    return expected;
}

struct Run {
    hexsys::Outcome outcome;
    std::string file;
};

Run convert(const std::string& raw, bool fail_at_end, std::size_t read_size = hexsys::source_block_size)
{
    hexsys_fuzz::SourceBuffer source_buffer(raw, fail_at_end);
    std::istream source(&source_buffer);
    hexsys::StreamSource bytes(source);
    hexsys::DosTextStream text(bytes, read_size);
    std::stringstream output(std::ios::in | std::ios::out | std::ios::binary);
    hexsys::StreamSink destination(output);
    hexsys::SystemFileWriter writer(destination, startaddr);
    Run run;
    run.outcome = hexsys::convert(text, writer);
    run.file = output.str();
    return run;
}

bool matches(const Run& run, const Expected& expected)
{
    if (!expected.error) {
        return !run.outcome
               && run.file == hexsys_test::system_file(startaddr, expected.data);
    }
    return run.outcome && run.outcome->kind == expected.error
           && run.file == hexsys_test::partial_file(startaddr, expected.data);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string raw(reinterpret_cast<const char*>(data), size);
    const Expected expected = model_convert(raw);
    // Every decoder this machine can run, on the fast path's usual reads.
    const hexsys::PairDecoder fastest = hexsys::pair_decoder_in_use();
    for (const hexsys::PairDecoder decoder : hexsys::every_pair_decoder) {
        if (hexsys::use_pair_decoder(decoder)) {
            check(matches(convert(raw, false), expected), "the conversion agrees with the model");
        }
    }
    (void)hexsys::use_pair_decoder(fastest);

    // Reads of 1 to 96 bytes put the source's block boundaries inside and
    // around every line; the last input byte picks the size.
    const std::size_t small_reads = raw.empty() ? 1 : 1 + static_cast<unsigned char>(raw.back()) % 96;
    check(matches(convert(raw, false, small_reads), expected), "block boundaries change nothing");

    // A source that fails instead of ending: either the error is reported
    // with the data of whole records only, or the text was settled (by a
    // Ctrl-Z or a bad line) before the failing read.
    const Run failing = convert(raw, true);
    if (failing.outcome && failing.outcome->kind == hexsys::ErrorKind::error_reading) {
        const bool whole_records = std::any_of(
            expected.read_stops.begin(), expected.read_stops.end(), [&](std::size_t stop) {
                return failing.file == hexsys_test::partial_file(startaddr, expected.data.substr(0, stop));
            });
        check(whole_records, "after a read error, the data of whole records only");
    } else {
        check(matches(failing, expected), "a failing source that was not read to its end");
    }
    return 0;
}
