// SPDX-License-Identifier: MIT
// The conversion loop: each line goes to the fast path first (fast_path.hpp),
// which takes it only when it is sure; any other line is read here and held
// to the record rules in force (record_rules.hpp, strict_check.hpp), which
// decide. An error in the source is located where it is found.
#include "conversion.hpp"

#include <algorithm>
#include <array>

#include "fast_path.hpp"
#include "record_consumers.hpp"
#include "record_rules.hpp"
#include "strict_check.hpp"

namespace hexsys {

namespace {

// The general path reads a line through a buffer of this size: a short line
// (s1::max_short_line_length characters) whole, with its line feed and the
// NUL; a longer line a part at a time.
constexpr std::size_t line_buffer_size = s1::max_short_line_length + 2;
using LineBuffer = std::array<char, line_buffer_size>;

// The error for a line of the source that breaks a rule: where, as the
// reader stands in the line just read, and why.
Error format_error(const DosTextStream& source, const Finding& finding)
{
    const std::uint64_t column =
        finding.at_line_end ? source.column_behind(finding.position) : source.column_of(finding.position);
    return Error{ErrorKind::incorrect_format, "", Location{source.line_number(), column}, finding.cause};
}

// The error for a read that failed, at the place where reading stopped; the
// caller, who knows the source, adds the system's reason.
Error reading_error(const DosTextStream& source)
{
    return Error{ErrorKind::error_reading, "",
                 Location{source.line_number(), source.column_behind(source.line_length())},
                 Cause{Reason::read_failed, {0, 0}}};
}

// The records that give data to `Consumer`.
template <typename Consumer>
constexpr DataRecords data_records_of = Consumer::by_address ? DataRecords::s1_to_s3 : DataRecords::s1;

// A short line under the lenient rules, whole in `line`. The data of a
// record are handed on only once the whole record has been read.
template <typename Consumer>
Outcome convert_short_line(const char* line, std::size_t length, const DosTextStream& source, Consumer consumer)
{
    const ShortRecord record = read_short_line(line, length, consumer.record_space(), data_records_of<Consumer>);
    if (record.finding) {
        return format_error(source, *record.finding);
    }
    return consumer.commit(record.address, record.data_bytes, source.line_number());
}

// A line read as exactly one record (RecordScanner), whose first part
// `buffer` holds: read on a part at a time, so the line itself is never
// held. Reading stops at the first fault; under the lenient rules, which
// look no further than the record's end, it never goes past the character
// behind it.
template <typename Consumer>
Outcome convert_scanned_line(LineBuffer& buffer, TextLine part, DosTextStream& source, Consumer consumer,
                             Rules rules, StrictChecks& checks)
{
    RecordScanner record(rules, consumer.record_space(), data_records_of<Consumer>);
    for (;;) {
        const bool line_ends = buffer[part.length - 1] == line_feed;
        if (auto fault = record.take(buffer.data(), part.length - (line_ends ? 1 : 0))) {
            return format_error(source, *fault);
        }
        if (line_ends) {
            break;
        }
        // Room for the characters still missing, the line feed and the NUL.
        const std::size_t room =
            rules == Rules::strict ? buffer.size() : std::min(buffer.size(), record.missing() + 2);
        part = source.read_line(buffer.data(), room);
        if (part.status == TextStatus::read_error) {
            return reading_error(source);
        }
        if (part.status == TextStatus::end_of_text) {
            break;
        }
    }
    if (auto fault = record.end()) {
        return format_error(source, *fault);
    }
    if (rules == Rules::strict) {
        if (auto fault = checks.take_record(record)) {
            return format_error(source, *fault);
        }
    }
    const char type = record.type();
    const bool gives_data = type == '1' || (Consumer::by_address && (type == '2' || type == '3'));
    return gives_data ? consumer.commit(record.address(), record.data_bytes(), source.line_number()) : std::nullopt;
}

// The lines that the fast path hands back, by the rules in force: under the
// lenient rules a short line keeps the field rules of short lines, and any
// longer line (one that fills the buffer without its line feed) must be
// exactly one record; under --strict every line must.
template <typename Consumer>
Outcome convert_line(LineBuffer& buffer, TextLine part, DosTextStream& source, Consumer consumer, Rules rules,
                     StrictChecks& checks)
{
    const bool is_short = part.length < buffer.size() - 1 || buffer[part.length - 1] == line_feed;
    if (rules == Rules::lenient && is_short) {
        return convert_short_line(buffer.data(), part.length, source, consumer);
    }
    return convert_scanned_line(buffer, part, source, consumer, rules, checks);
}

template <typename Destination>
Outcome take_plain(DosTextStream& source, Destination& destination, const ConvertOptions& options,
                   StrictChecks& checks)
{
    return options.rules == Rules::strict ? take_plain_strict_lines(source, destination, checks, options.decoder)
                                          : take_plain_lines(source, destination, options.decoder);
}

// The loop over the records, into `destination` through `consumer`.
template <typename Destination, typename Consumer>
Outcome convert_records_into(DosTextStream& source, Destination& destination, Consumer consumer,
                             const ConvertOptions& options)
{
    StrictChecks checks(data_records_of<Consumer>);
    LineBuffer buffer{};
    for (;;) {
        // Nearly every line is a plain record that the fast path takes where
        // it stands in the source block.
        if (auto failure = take_plain(source, destination, options, checks)) {
            return failure;
        }
        const TextLine part = source.read_line(buffer.data(), buffer.size());
        if (part.status == TextStatus::read_error) {
            return reading_error(source);
        }
        if (part.status == TextStatus::end_of_text) {
            break;
        }
        if (auto failure = convert_line(buffer, part, source, consumer, options.rules, checks)) {
            return failure;
        }
    }
    if (options.rules == Rules::strict) {
        // Every line is a record under these rules, so the last line holds
        // the last record (line 1 stands for a source without any).
        if (auto cause = checks.end()) {
            return Error{ErrorKind::incorrect_format, "",
                         Location{std::max<std::uint64_t>(source.last_line_number(), 1), 1}, *cause};
        }
    }
    return std::nullopt;
}

}  // namespace

Outcome convert_records(DosTextStream& source, SystemFileWriter& writer, const ConvertOptions& options)
{
    return convert_records_into(source, writer, FileOrderConsumer(writer), options);
}

Outcome convert(DosTextStream& source, SystemFileWriter& writer, const ConvertOptions& options)
{
    if (auto failure = convert_records(source, writer, options)) {
        // Keep what the records before the failure produced; the first
        // error is the one to report.
        (void)writer.flush_data();
        return failure;
    }
    return writer.complete();
}

Outcome convert(DosTextStream& source, AddressPlacement& placement, const ConvertOptions& options)
{
    if (auto failure = convert_records_into(source, placement, ByAddressConsumer(placement), options)) {
        // The first error is the one to report.
        (void)placement.flush_data();
        return failure;
    }
    return placement.finish();
}

Outcome convert(ByteSource& inhandle, PositionedSink& outhandle, std::uint32_t startaddr,
                const ConvertOptions& options)
{
    DosTextStream source(inhandle);
    if (options.placement == DataPlacement::by_address) {
        AddressPlacement placement(outhandle, startaddr, options.fill);
        return convert(source, placement, options);
    }
    SequentialSink sequence(outhandle);
    SystemFileWriter writer(sequence, startaddr);
    return convert(source, writer, options);
}

Outcome convert(DosTextStream& source, SystemFileWriter& writer, Rules rules)
{
    return convert(source, writer, ConvertOptions{rules});
}

Outcome convert(ByteSource& inhandle, ByteSink& outhandle, std::uint32_t startaddr, const ConvertOptions& options)
{
    DosTextStream source(inhandle);
    SystemFileWriter writer(outhandle, startaddr);
    return convert(source, writer, options);
}

Outcome convert(ByteSource& inhandle, ByteSink& outhandle, std::uint32_t startaddr, Rules rules)
{
    return convert(inhandle, outhandle, startaddr, ConvertOptions{rules});
}

}  // namespace hexsys
