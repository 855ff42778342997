// SPDX-License-Identifier: MIT
// Fuzzes the whole conversion on arbitrary source bytes in memory and
// checks its result exactly against a plain model of the README's rules
// for short and long lines: on success the header and exactly the data of
// every S1 record, on an error its kind and the provisional header with the
// data of the whole records before the failure; and the same with --strict
// against a model of its checks, the line and the reason of a finding
// included; and placing by address (--by-address) against a model of its
// own: the whole file on success, the kind of an error.
//
// The input is the source file itself, so any S-record file is a seed. It is
// converted with the usual reads (with each digit-pair decoder), with small
// ones, and from a source that fails at its end.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/address_placement.hpp"
#include "core/conversion.hpp"
#include "core/memory_stream.hpp"
#include "core/pair_decoder.hpp"
#include "support/placement_model.hpp"
#include "support/system_file_bytes.hpp"
#include "fuzz_support.hpp"

using hexsys_fuzz::check;
using hexsys_model::Expected;
using hexsys_model::model_convert;
using hexsys_model::model_strict;
using hexsys_model::StrictExpected;

namespace {

constexpr std::uint32_t startaddr = 0x1234;

struct Run {
    hexsys::Outcome outcome;
    std::string file;
};

Run convert(const std::string& raw, bool fail_at_end, std::size_t read_size = hexsys::source_block_size,
            hexsys::Rules rules = hexsys::Rules::lenient, hexsys::PairDecoder decoder = hexsys::fastest_pair_decoder())
{
    const std::unique_ptr<hexsys::ByteSource> bytes = hexsys_fuzz::source_of(raw, fail_at_end);
    hexsys::DosTextStream text(*bytes, read_size);
    std::vector<unsigned char> output;
    hexsys::MemorySink destination(output);
    hexsys::SystemFileWriter writer(destination, startaddr);
    Run run;
    run.outcome = hexsys::convert(text, writer, hexsys::ConvertOptions{rules, decoder});
    run.file.assign(output.begin(), output.end());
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
    if (!matches(run, expected.outcome) || !expected.outcome.error) {
        return matches(run, expected.outcome);
    }
    const hexsys::Reason reason = run.outcome->cause.reason;
    const bool reason_agrees = expected.text_reason_only ? reason == expected.text_reason
                                                         : reason == expected.reason
                                                               || (reason == expected.text_reason
                                                                   && expected.text_reason != hexsys::Reason::unstated)
                                                               || (reason == hexsys::Reason::lines_end_in_cr
                                                                   && expected.cr_alone_too);
    return run.outcome->location.line == expected.line && reason_agrees;
}

// --strict: the same checks against its model, with every decoder and with
// small reads; what it accepts the record rules accept too, with the same
// bytes, and a failing source fails it as it fails them.
void check_strictly(const std::string& raw, const Expected& lenient, std::size_t small_reads)
{
    const StrictExpected expected = model_strict(raw);
    for (const hexsys::PairDecoder decoder : hexsys::built_pair_decoders) {
        if (hexsys::can_run(decoder)) {
            check(matches_strictly(convert(raw, false, hexsys::source_block_size, hexsys::Rules::strict, decoder),
                                   expected),
                  "--strict agrees with its model");
        }
    }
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

// Placing by address (--by-address) with the fill byte 5A, into a file in
// memory.
constexpr char fill = 0x5A;

Run convert_by_address(const std::string& raw, std::size_t read_size, hexsys::PairDecoder decoder)
{
    hexsys::MemorySource bytes(raw.data(), raw.size());
    hexsys::DosTextStream text(bytes, read_size);
    std::vector<unsigned char> file;
    hexsys::MemoryPositionedSink sink(file);
    const hexsys::FillByte fill_byte{static_cast<unsigned char>(fill)};
    hexsys::AddressPlacement placement(sink, startaddr, fill_byte);
    Run run;
    run.outcome = hexsys::convert(text, placement,
                                  hexsys::ConvertOptions{hexsys::Rules::lenient, decoder,
                                                         hexsys::DataPlacement::by_address, fill_byte});
    run.file.assign(file.begin(), file.end());
    return run;
}

// A refused source leaves no file that a run keeps: only the kind counts.
bool matches_by_address(const Run& run, const Expected& expected)
{
    if (!expected.error) {
        return !run.outcome && run.file == hexsys_test::system_file(startaddr, expected.data);
    }
    return run.outcome && run.outcome->kind == expected.error;
}

// --by-address against its model, with every decoder and with small reads.
void check_by_address(const std::string& raw, std::size_t small_reads)
{
    const Expected expected = hexsys_model::model_by_address(raw, fill);
    for (const hexsys::PairDecoder decoder : hexsys::built_pair_decoders) {
        if (hexsys::can_run(decoder)) {
            check(matches_by_address(convert_by_address(raw, hexsys::source_block_size, decoder), expected),
                  "--by-address agrees with its model");
        }
    }
    check(matches_by_address(convert_by_address(raw, small_reads, hexsys::fastest_pair_decoder()), expected),
          "block boundaries change nothing for --by-address");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string raw(reinterpret_cast<const char*>(data), size);
    const Expected expected = model_convert(raw);
    // Every decoder this machine can run, on the fast path's usual reads.
    for (const hexsys::PairDecoder decoder : hexsys::built_pair_decoders) {
        if (hexsys::can_run(decoder)) {
            check(matches(convert(raw, false, hexsys::source_block_size, hexsys::Rules::lenient, decoder), expected),
                  "the conversion agrees with the model");
        }
    }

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
    check_by_address(raw, small_reads);
    return 0;
}
