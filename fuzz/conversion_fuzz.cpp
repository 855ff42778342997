// SPDX-License-Identifier: MIT
// Fuzzes the whole conversion on arbitrary source bytes in memory and
// checks its result exactly against a plain model of the README's rules
// for short and long lines: on success the header and exactly the data of
// every S1 record, on an error its kind and the provisional header with the
// data of the whole records before the failure; and the same with --strict
// against a model of its checks, the line and the reason of a finding
// included.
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

// What --strict makes of a source: the outcome as above and, for a
// finding, the line it names and its reason.
struct StrictExpected {
    Expected outcome;
    std::uint64_t line = 0;
    hexsys::Reason reason = hexsys::Reason::unstated;
};

std::size_t model_address_bytes(char type)
{
    const std::string two = "0159";
    const std::string three = "268";
    return two.find(type) != std::string::npos ? 2 : three.find(type) != std::string::npos ? 3 : 4;
}

// The first finding of --strict in `line` (carriage returns dropped, no
// line feed) as a record of its own, the characters looked at in order:
// "S", a type of 0-3 or 5-9, hex digits only, the count, a count that
// leaves room for the address and the checksum, exactly 2 x count digits
// behind it, and the checksum. Empty for a sound record, whose bytes then
// stand in `bytes`, the count first.
std::optional<hexsys::Reason> model_strict_record(const std::string& line, std::vector<unsigned>& bytes)
{
    using hexsys::Reason;
    if (line.empty()) {
        return Reason::empty_line;
    }
    if (line[0] != 'S') {
        return Reason::not_an_s;
    }
    if (line.size() < 2) {
        return Reason::no_byte_count;
    }
    if (line[1] < '0' || line[1] > '9' || line[1] == '4') {
        return Reason::not_a_record_type;
    }
    for (std::size_t at = 2; at < std::min<std::size_t>(line.size(), 4); ++at) {
        if (hexsys_fuzz::digit_value(line[at]) < 0) {
            return Reason::not_a_hex_digit;
        }
    }
    if (line.size() < 4) {
        return Reason::no_byte_count;
    }
    const auto count = static_cast<std::size_t>(hexsys_fuzz::digit_value(line[2]) * 16 + hexsys_fuzz::digit_value(line[3]));
    if (count < model_address_bytes(line[1]) + 1) {
        return Reason::count_too_small;
    }
    const std::size_t length = 4 + 2 * count;
    for (std::size_t at = 4; at < std::min(line.size(), length); ++at) {
        if (hexsys_fuzz::digit_value(line[at]) < 0) {
            return Reason::not_a_hex_digit;
        }
    }
    if (line.size() > length) {
        return Reason::record_runs_on;
    }
    if (line.size() < length) {
        return Reason::record_length;
    }
    bytes.clear();
    unsigned sum = 0;
    for (std::size_t at = 2; at < length; at += 2) {
        bytes.push_back(static_cast<unsigned>(hexsys_fuzz::digit_value(line[at]) * 16 + hexsys_fuzz::digit_value(line[at + 1])));
        sum += bytes.back();
    }
    if ((sum & 0xFFU) != 0xFFU) {
        return Reason::checksum;
    }
    return std::nullopt;
}

// --strict on the whole source: every line a sound record, S1 data in one
// run of 16-bit addresses, no data in S2 and S3, S5 and S6 counting the
// S1, S2 and S3 records in front of them, a termination record without data
// last.
StrictExpected model_strict(const std::string& raw)
{
    using hexsys::Reason;
    StrictExpected expected;
    const std::string text = hexsys_fuzz::dos_text(raw);
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    const auto finding = [&](std::uint64_t line, Reason reason) {
        expected.outcome.error = hexsys::ErrorKind::incorrect_format;
        expected.line = line;
        expected.reason = reason;
        return expected;
    };
    bool has_data = false;
    bool terminated = false;
    std::uint32_t previous = 0;
    std::uint32_t next = 0;
    std::uint64_t data_records = 0;
    std::vector<unsigned> bytes;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        expected.outcome.read_stops.push_back(expected.outcome.data.size());
        if (const auto reason = model_strict_record(lines[n], bytes)) {
            return finding(n + 1, *reason);
        }
        if (terminated) {
            return finding(n + 1, Reason::after_termination);
        }
        const char type = lines[n][1];
        const std::size_t address_bytes = model_address_bytes(type);
        std::uint32_t address = 0;
        for (std::size_t at = 1; at <= address_bytes; ++at) {
            address = address << 8U | bytes[at];
        }
        const std::size_t data_bytes = bytes.size() - 2 - address_bytes;
        if (type == '1' && data_bytes > 0) {
            if (has_data && address != next) {
                return finding(n + 1, address > next        ? Reason::address_gap
                                      : address < previous ? Reason::address_step_back
                                                           : Reason::address_overlap);
            }
            has_data = true;
            previous = address;
            next = (address + static_cast<std::uint32_t>(data_bytes)) % 0x10000;
            for (std::size_t at = 1 + address_bytes; at < bytes.size() - 1; ++at) {
                expected.outcome.data += static_cast<char>(bytes[at]);
            }
        }
        if (type >= '7' && data_bytes > 0) {
            return finding(n + 1, Reason::termination_with_data);
        }
        if ((type == '2' || type == '3') && data_bytes > 0) {
            return finding(n + 1, Reason::data_not_converted);
        }
        if ((type == '5' || type == '6') && address != data_records) {
            return finding(n + 1, Reason::record_count);
        }
        data_records += type >= '1' && type <= '3' ? 1 : 0;
        terminated = type >= '7';
    }
    expected.outcome.read_stops.push_back(expected.outcome.data.size());
    if (!terminated) {
        return finding(std::max<std::uint64_t>(lines.size(), 1), Reason::no_termination);
    }
    return expected;
}

struct Run {
    hexsys::Outcome outcome;
    std::string file;
};

Run convert(const std::string& raw, bool fail_at_end, std::size_t read_size = hexsys::source_block_size,
            hexsys::Rules rules = hexsys::Rules::lenient)
{
    hexsys_fuzz::SourceBuffer source_buffer(raw, fail_at_end);
    std::istream source(&source_buffer);
    hexsys::StreamSource bytes(source);
    hexsys::DosTextStream text(bytes, read_size);
    std::stringstream output(std::ios::in | std::ios::out | std::ios::binary);
    hexsys::StreamSink destination(output);
    hexsys::SystemFileWriter writer(destination, startaddr);
    Run run;
    run.outcome = hexsys::convert(text, writer, rules);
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

// The strict run's outcome, and for a finding its line and reason too.
bool matches_strictly(const Run& run, const StrictExpected& expected)
{
    return matches(run, expected.outcome)
           && (!expected.outcome.error
               || (run.outcome->location.line == expected.line && run.outcome->cause.reason == expected.reason));
}

// --strict: the same checks against its model, with every decoder and with
// small reads; what it accepts the record rules accept too, with the same
// bytes, and a failing source fails it as it fails them.
void check_strictly(const std::string& raw, const Expected& lenient, std::size_t small_reads)
{
    const StrictExpected expected = model_strict(raw);
    const hexsys::PairDecoder fastest = hexsys::pair_decoder_in_use();
    for (const hexsys::PairDecoder decoder : hexsys::every_pair_decoder) {
        if (hexsys::use_pair_decoder(decoder)) {
            check(matches_strictly(convert(raw, false, hexsys::source_block_size, hexsys::Rules::strict), expected),
                  "--strict agrees with its model");
        }
    }
    (void)hexsys::use_pair_decoder(fastest);
    check(matches_strictly(convert(raw, false, small_reads, hexsys::Rules::strict), expected),
          "block boundaries change nothing for --strict");
    check(expected.outcome.error || (!lenient.error && lenient.data == expected.outcome.data),
          "what --strict accepts, the record rules accept");
    const Run failing = convert(raw, true, hexsys::source_block_size, hexsys::Rules::strict);
    if (failing.outcome && failing.outcome->kind == hexsys::ErrorKind::error_reading) {
        const bool whole_records = std::any_of(
            expected.outcome.read_stops.begin(), expected.outcome.read_stops.end(), [&](std::size_t stop) {
                return failing.file == hexsys_test::partial_file(startaddr, expected.outcome.data.substr(0, stop));
            });
        check(whole_records, "after a read error with --strict, the data of whole records only");
    } else {
        check(matches_strictly(failing, expected), "a failing source that --strict did not read to its end");
    }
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
    check_strictly(raw, expected, small_reads);
    return 0;
}
