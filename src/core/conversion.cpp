// SPDX-License-Identifier: MIT
// The conversion loop: each line goes to the fast path first (fast_path.hpp),
// which takes it only when it is sure; any other line is read here and held
// to the record rules in force (record_rules.hpp, strict_check.hpp), which
// decide. An error in the source is located where it is found.
#include "conversion.hpp"

#include <algorithm>
#include <array>

#include "fast_path.hpp"
#include "hex.hpp"
#include "record_consumers.hpp"
#include "record_rules.hpp"
#include "record_types.hpp"
#include "record_watch.hpp"
#include "strict_check.hpp"
#include "text_kind.hpp"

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

// The finding for a line that the record rules refused, with the cause
// that tells what the file is where the line shows it is no S-record text:
// a UTF-16 or UTF-32 text by its byte-order mark; any text with a control
// character; lines that end in a carriage return alone, where one was
// dropped right in front of an "S". `part` is the part of the line read
// last, the characters in front of it read already.
Finding as_text_shows(const DosTextStream& source, const Finding& finding, std::string_view part)
{
    if (source.line_number() == 1) {
        if (auto wide = text_kind::wide_text_mark(source.text_start())) {
            return finding_at(0, *wide);
        }
    }
    const auto part_start = static_cast<std::size_t>(source.line_length()) - part.size();
    if (auto control = text_kind::first_control_character(part)) {
        const auto c = static_cast<unsigned char>(part[*control]);
        return finding_at(part_start + *control, Cause{Reason::not_text, {c, 0}});
    }
    for (std::size_t at = 0; at < part.size(); ++at) {
        if (part[at] == 'S' && part_start + at > 0 && source.return_dropped_in_front_of(part_start + at)) {
            return finding_at(part_start + at, Cause{Reason::lines_end_in_cr, {0, 0}});
        }
    }
    return finding;
}

// The error for a line of `part` (see as_text_shows) that the record
// rules refused.
Error refusal(const DosTextStream& source, const Finding& finding, std::string_view part)
{
    return format_error(source, as_text_shows(source, finding, part));
}

// The error for a read that failed, at the place where reading stopped; the
// caller, who knows the source, adds the system's reason.
Error reading_error(const DosTextStream& source)
{
    return Error{ErrorKind::error_reading, "",
                 Location{source.line_number(), source.column_behind(source.line_length())},
                 Cause{Reason::read_failed, {0, 0}}};
}

// The place of the character at `position` in the line just read.
Location place_of(const DosTextStream& source, std::size_t position)
{
    return Location{source.line_number(), source.column_of(position)};
}

// The value of the hex digits `text[0]` to `text[digits - 1]`; empty if one
// is not a hex digit.
std::optional<std::uint32_t> exact_hex(const char* text, std::size_t digits)
{
    std::uint32_t value = 0;
    for (std::size_t n = 0; n < digits; ++n) {
        const unsigned digit = digit_value(text[n]);
        if (digit == not_a_digit) {
            return std::nullopt;
        }
        value = value << 4U | digit;
    }
    return value;
}

// What the watch needs of a short line that the lenient rules accepted,
// whose S1 record gave `data_bytes`: the address of an S1 record, where it
// is hex digits; the data an S2 or S3 record's count asks for.
void watch_short_line(const char* line, std::size_t data_bytes, const DosTextStream& source, RecordWatch& watch)
{
    const char type = line[s1::type_position];
    if (type == '1') {
        // An address that is not hex digits places the record nowhere.
        if (const auto address = exact_hex(line + s1::address_position, 2 * s1::field_width)) {
            watch.take_s1(*address, data_bytes, [&] { return place_of(source, s1::address_position); });
        }
    } else if (record_types::holds_data(type)) {
        const auto count = exact_hex(line + s1::count_position, s1::field_width).value_or(0);
        const std::size_t besides_data = record_types::address_bytes(type) + s1::checksum_bytes;
        watch.take_unconverted(type, place_of(source, s1::type_position),
                               count > besides_data ? count - besides_data : 0);
    } else if (record_types::terminates(type)) {
        watch.take_termination(source.line_number());
    }
}

// The records that give data to `Consumer`.
template <typename Consumer>
constexpr DataRecords data_records_of = Consumer::by_address ? DataRecords::s1_to_s3 : DataRecords::s1;

// A short line under the lenient rules, whole in `line`. The data of a
// record are handed on only once the whole record has been read.
template <typename Consumer>
Outcome convert_short_line(const char* line, std::size_t length, const DosTextStream& source, Consumer consumer,
                           RecordWatch& watch)
{
    const ShortRecord record = read_short_line(line, length, consumer.record_space(), data_records_of<Consumer>);
    if (record.finding) {
        return refusal(source, *record.finding, {line, length});
    }
    watch_short_line(line, record.data_bytes, source, watch);
    return consumer.commit(record.address, record.data_bytes, source.line_number());
}

// What the watch needs of a line read as one record.
void watch_scanned_line(const RecordScanner& record, const DosTextStream& source, RecordWatch& watch)
{
    const char type = record.type();
    if (type == '1') {
        watch.take_s1(record.address(), record.data_bytes(), [&] { return place_of(source, s1::address_position); });
    } else if (record_types::holds_data(type)) {
        watch.take_unconverted(type, place_of(source, s1::type_position), record.data_bytes());
    } else if (record_types::terminates(type)) {
        watch.take_termination(source.line_number());
    }
}

// A line read as exactly one record (RecordScanner), whose first part
// `buffer` holds: read on a part at a time, so the line itself is never
// held. Reading stops at the first fault; under the lenient rules, which
// look no further than the record's end, it never goes past the character
// behind it.
template <typename Consumer>
Outcome convert_scanned_line(LineBuffer& buffer, TextLine part, DosTextStream& source, Consumer consumer,
                             Rules rules, StrictChecks& checks, RecordWatch& watch)
{
    RecordScanner record(rules, consumer.record_space(), data_records_of<Consumer>);
    std::string_view last_part(buffer.data(), part.length);
    for (;;) {
        const bool line_ends = buffer[part.length - 1] == line_feed;
        if (auto fault = record.take(buffer.data(), part.length - (line_ends ? 1 : 0))) {
            return refusal(source, *fault, last_part);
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
        last_part = {buffer.data(), part.length};
    }
    if (auto fault = record.end()) {
        return refusal(source, *fault, last_part);
    }
    if (rules == Rules::strict) {
        if (auto fault = checks.take_record(record)) {
            return format_error(source, *fault);
        }
    } else {
        watch_scanned_line(record, source, watch);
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
                     StrictChecks& checks, RecordWatch& watch)
{
    const bool is_short = part.length < buffer.size() - 1 || buffer[part.length - 1] == line_feed;
    if (rules == Rules::lenient && is_short) {
        return convert_short_line(buffer.data(), part.length, source, consumer, watch);
    }
    return convert_scanned_line(buffer, part, source, consumer, rules, checks, watch);
}

template <typename Destination>
Outcome take_plain(DosTextStream& source, Destination& destination, const ConvertOptions& options,
                   StrictChecks& checks, RecordWatch& watch)
{
    return options.rules == Rules::strict ? take_plain_strict_lines(source, destination, checks, options.decoder)
                                          : take_plain_lines(source, destination, watch, options.decoder);
}

// The loop over the records, into `destination` through `consumer`.
template <typename Destination, typename Consumer>
Outcome convert_records_into(DosTextStream& source, Destination& destination, Consumer consumer,
                             const ConvertOptions& options, Warnings& warnings)
{
    StrictChecks checks(data_records_of<Consumer>);
    // Placing by address cures what the watch sees of S2 and S3 data and of
    // the order of S1 addresses: it then watches the end of the text alone.
    RecordWatch watch(warnings, Consumer::by_address);
    LineBuffer buffer{};
    for (;;) {
        // Nearly every line is a plain record that the fast path takes where
        // it stands in the source block.
        if (auto failure = take_plain(source, destination, options, checks, watch)) {
            return failure;
        }
        const TextLine part = source.read_line(buffer.data(), buffer.size());
        if (part.status == TextStatus::read_error) {
            return reading_error(source);
        }
        if (part.status == TextStatus::end_of_text) {
            break;
        }
        if (auto failure = convert_line(buffer, part, source, consumer, options.rules, checks, watch)) {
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
    } else {
        watch.end(source.last_line_number());
    }
    return std::nullopt;
}

}  // namespace

Outcome convert_records(DosTextStream& source, SystemFileWriter& writer, const ConvertOptions& options)
{
    Warnings ignored;
    return convert_records(source, writer, options, ignored);
}

Outcome convert_records(DosTextStream& source, SystemFileWriter& writer, const ConvertOptions& options,
                        Warnings& warnings)
{
    return convert_records_into(source, writer, FileOrderConsumer(writer), options, warnings);
}

Outcome convert(DosTextStream& source, SystemFileWriter& writer, const ConvertOptions& options)
{
    Warnings ignored;
    return convert(source, writer, options, ignored);
}

Outcome convert(DosTextStream& source, SystemFileWriter& writer, const ConvertOptions& options, Warnings& warnings)
{
    if (auto failure = convert_records(source, writer, options, warnings)) {
        // Keep what the records before the failure produced; the first
        // error is the one to report.
        (void)writer.flush_data();
        return failure;
    }
    return writer.complete();
}

Outcome convert(DosTextStream& source, AddressPlacement& placement, const ConvertOptions& options)
{
    Warnings ignored;
    return convert(source, placement, options, ignored);
}

Outcome convert(DosTextStream& source, AddressPlacement& placement, const ConvertOptions& options,
                Warnings& warnings)
{
    if (auto failure = convert_records_into(source, placement, ByAddressConsumer(placement), options, warnings)) {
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
