// SPDX-License-Identifier: MIT
// The conversion loop: the general path through read_text_line and the
// record rules for short and long lines, and the fast path for plain
// records in the source block; each of them once more for --strict. An
// error in the source is located and explained where it is found.
#include "conversion.hpp"

#include <algorithm>
#include <string_view>

#include "diagnosis.hpp"
#include "hex.hpp"
#include "pair_decoder.hpp"
#include "strict_check.hpp"


namespace hexsys {

namespace {

// A two-character field of a record. Two hex digits, by far the common
// case, are decoded directly; anything else takes the full read_hex rules.
[[nodiscard]] std::optional<std::uint32_t> read_field(const char* text)
{
    const unsigned high = digit_value(text[0]);
    const unsigned low = high == not_a_digit ? not_a_digit : digit_value(text[1]);
    if (low == not_a_digit) {
        return read_hex(text, s1::field_width);
    }
    return high * 16 + low;
}

}  // namespace

std::optional<RecordData> decode_s1_record(const char* line, std::size_t length)
{
    const auto count_field = read_field(line + s1::count_position);
    if (!count_field) {
        return std::nullopt;
    }
    // The count is a signed 16-bit quantity: "-F" reads as -15, no data.
    const int byte_count = static_cast<std::int16_t>(*count_field & 0xFFFFU);
    RecordData data;
    constexpr int first_data_position = static_cast<int>(s1::data_position);
    const int data_end = s1::data_end(byte_count);
    if (data_end <= first_data_position) {
        return data;
    }
    const std::size_t text_length = length > 0 && line[length - 1] == line_feed ? length - 1 : length;
    const auto data_bytes = static_cast<std::size_t>(data_end - first_data_position) / s1::field_width;
    if (static_cast<std::size_t>(data_end) > text_length || data_bytes > data.bytes.size()) {
        return std::nullopt;
    }
    for (int position = first_data_position; position < data_end;
         position += static_cast<int>(s1::field_width)) {
        const auto field = read_field(line + position);
        if (!field) {
            return std::nullopt;
        }
        data.bytes[data.count++] = static_cast<unsigned char>(*field & 0xFFU);
    }
    return data;
}

namespace {

// Where a line that stands plain in the source block ends, and how many
// data bytes it gave.
// (cppcheck misses uses of members through std::optional.)
struct PlainLine {
    std::size_t length;  // cppcheck-suppress unusedStructMember
    std::size_t data_bytes;  // cppcheck-suppress unusedStructMember
};

// Decodes, into `data`, the short line at the start of `text` (bytes as
// they stand in the source, carriage returns included) when that is sure to
// give what the general path gives for it; empty when the general path is
// needed. The general path drops carriage returns before it looks at a
// line, so this one takes only lines in which no carriage return stands
// where it would move a character the rules look at:
// - the type at position 1 is not a carriage return, so text[0] and text[1]
//   are the line's first two characters;
// - for S1, the count, the address and every data character are hex
//   digits, so positions up to the data's end are the general path's too,
//   and the count, read as a pair of digits, is the value read_field gives.
//   Behind the data only the line feed matters, and carriage returns there
//   are dropped by both paths alike;
// - the line feed stands within `text`, so the line is whole in this block
//   (a Ctrl-Z has already cut `text` short), and the line is short, of at
//   most s1::max_short_line_length characters (see the length check at the
//   end).
template <typename Decoder>
[[nodiscard]] HEXSYS_ALWAYS_INLINE std::optional<PlainLine> decode_short_plain_line(std::string_view text,
                                                                                    unsigned char* data)
{
    // One carriage return more than a short line holds still leaves it
    // short; see the length check at the end.
    text = text.substr(0, s1::line_capacity);
    if (text.size() <= s1::type_position || text[0] != 'S'
        || text[s1::type_position] == carriage_return) {
        return std::nullopt;
    }
    // No line feed stands in front of end_of_fields.
    std::size_t end_of_fields = s1::type_position;
    std::size_t data_bytes = 0;
    if (text[s1::type_position] == '1') {
        std::array<unsigned char, s1::count_and_address_bytes> count_and_address{};
        if (text.size() <= s1::data_position
            || !pair_decoders::Portable::decode(&text[s1::count_position], count_and_address.size(),
                                                count_and_address.data())) {
            return std::nullopt;
        }
        end_of_fields = s1::data_position;
        const std::size_t byte_count = count_and_address[0];
        if (byte_count > s1::bytes_besides_data) {
            const auto data_end = static_cast<std::size_t>(s1::data_end(static_cast<int>(byte_count)));
            data_bytes = byte_count - s1::bytes_besides_data;
            if (data_end >= text.size() || data_bytes > s1::max_short_record_data
                || !Decoder::decode(&text[s1::data_position], data_bytes, data)) {
                return std::nullopt;
            }
            end_of_fields = data_end;
        }
    }
    // The line feed is normally a few characters on: a plain loop beats a
    // library search here.
    std::size_t length = end_of_fields;
    while (length < text.size() && text[length] != line_feed) {
        ++length;
    }
    if (length == text.size()) {
        return std::nullopt;
    }
    ++length;
    // A line of line_capacity bytes has max_short_line_length + 1
    // characters in front of its line feed, one too many for a short line,
    // unless a carriage return among them is dropped. A carriage return in
    // front of the line feed, the usual DOS line end, is the one case taken
    // here; shorter lines always fit.
    constexpr std::size_t last_character = s1::line_capacity - 2;
    if (length == s1::line_capacity && text[last_character] != carriage_return) {
        return std::nullopt;
    }
    return PlainLine{length, data_bytes};
}

// Whether "S1" and six hex digits, the count and the address, stand at the
// start of `text` with more of the line behind them; they are decoded into
// `count_and_address`.
using CountAndAddress = std::array<unsigned char, s1::count_and_address_bytes>;
[[nodiscard]] HEXSYS_ALWAYS_INLINE bool plain_s1_start(std::string_view text, CountAndAddress& count_and_address)
{
    return text.size() > s1::data_position && text[0] == 'S' && text[s1::type_position] == '1'
           && pair_decoders::Portable::decode(&text[s1::count_position], count_and_address.size(),
                                              count_and_address.data());
}

// The length of the line, its line feed included, when it ends right at
// `record_end` in a line feed, or a carriage return and a line feed, within
// `text`; 0 otherwise.
[[nodiscard]] HEXSYS_ALWAYS_INLINE std::size_t line_ending_at(std::string_view text, std::size_t record_end)
{
    std::size_t line_end = record_end;
    if (text[line_end] == carriage_return && ++line_end == text.size()) {
        return 0;
    }
    return text[line_end] == line_feed ? line_end + 1 : 0;
}

// Decodes, into `data`, the long S1 record at the start of `text` when it
// stands there plain: "S1", a count too large for a short line, hex digits
// for every character the count asks for, and right behind them the line
// end, a line feed or a carriage return and a line feed, within `text`.
// That is exactly what the general path accepts for a long line, so it
// gives the same data; empty when the general path is needed.
template <typename Decoder>
[[nodiscard]] HEXSYS_ALWAYS_INLINE std::optional<PlainLine> decode_long_plain_record(std::string_view text,
                                                                                     unsigned char* data)
{
    CountAndAddress count_and_address{};
    if (!plain_s1_start(text, count_and_address)) {
        return std::nullopt;
    }
    const std::size_t byte_count = count_and_address[0];
    const std::size_t record_end = s1::record_length(byte_count);
    if (record_end <= s1::max_short_line_length || record_end >= text.size()) {
        return std::nullopt;
    }
    const std::size_t data_bytes = byte_count - s1::bytes_besides_data;
    const std::size_t checksum = record_end - s1::field_width;
    if (!Decoder::decode(&text[s1::data_position], data_bytes, data)
        || ((digit_value(text[checksum]) | digit_value(text[checksum + 1])) & not_a_digit) != 0) {
        return std::nullopt;
    }
    const std::size_t length = line_ending_at(text, record_end);
    if (length == 0) {
        return std::nullopt;
    }
    return PlainLine{length, data_bytes};
}

// Which plain lines a loop over them takes: short lines, or long records.
// Each has a loop of its own, so that the loop over short records, by far
// the most common, stays as tight as it is without long ones.
enum class PlainLines { short_lines, long_records };

// Decodes plain lines of the `kind` (see decode_short_plain_line and
// decode_long_plain_record) straight into the writer as long as they come,
// reading on into the next source block; stops at the first other line.
// Only a failure to queue the data ends the conversion. Inlined into one
// function for each kind and decoder, so that its constants are set up once
// for a whole run of records.
template <PlainLines kind, typename Decoder>
[[nodiscard]] HEXSYS_ALWAYS_INLINE Outcome decode_plain_lines_with(DosTextStream& source, SystemFileWriter& writer)
{
    for (;;) {
        std::optional<PlainLine> line;
        if constexpr (kind == PlainLines::short_lines) {
            line = decode_short_plain_line<Decoder>(source.buffered(), writer.record_space());
        } else {
            line = decode_long_plain_record<Decoder>(source.buffered(), writer.record_space());
        }
        if (!line) {
            return std::nullopt;
        }
        source.skip_line(line->length);
        if (auto failure = writer.commit(line->data_bytes)) {
            return failure;
        }
    }
}

template <PlainLines kind>
Outcome decode_plain_lines(DosTextStream& source, SystemFileWriter& writer, PairDecoder decoder_in_use)
{
    return with_pair_decoder(decoder_in_use, [&](auto decoder) {
        return decode_plain_lines_with<kind, decltype(decoder)>(source, writer);
    });
}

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
                 Cause{Reason::read_failed, {}}};
}

// A short line: the lenient field rules of a record line. The data of an
// S1 record are queued only once the whole record has been read.
Outcome convert_short_line(const char* line, std::size_t length, const DosTextStream& source,
                           SystemFileWriter& writer)
{
    if (line[0] != 'S') {
        return format_error(source, explain_short_line(line, length));
    }
    if (line[s1::type_position] != '1') {
        return std::nullopt;
    }
    const auto data = decode_s1_record(line, length);
    if (!data) {
        return format_error(source, explain_short_line(line, length));
    }
    return writer.append(data->bytes.data(), data->count);
}

// The characters of a long line, checked as they come: "S", a type digit,
// then hex digits only, two for the count and two for each byte it counts.
// The data of an S1 record are decoded on the way into `data`, so the line
// itself is never held.
class LongRecord {
public:
    // Why a line that begins with `start` is no record's: the first of its
    // first four characters at fault. Only for a line begin() refuses.
    static Finding fault_in_start(const char* start)
    {
        if (start[0] != 'S') {
            return Finding{Cause{Reason::not_an_s, {}}, 0};
        }
        const char type = start[s1::type_position];
        if (type < '0' || type > '9') {
            return Finding{Cause{Reason::not_a_record_type, {static_cast<unsigned char>(type)}}, s1::type_position};
        }
        const std::size_t at = digit_value(start[s1::count_position]) == not_a_digit ? s1::count_position
                                                                                     : s1::count_position + 1;
        return Finding{Cause{Reason::not_a_hex_digit, {static_cast<unsigned char>(start[at])}}, at};
    }

    // For a line that begins with `start`, which holds at least the type
    // and the count; empty if they are not a record's.
    static std::optional<LongRecord> begin(const char* start, unsigned char* data)
    {
        const unsigned high = digit_value(start[s1::count_position]);
        const unsigned low = digit_value(start[s1::count_position + 1]);
        const char type = start[s1::type_position];
        if (start[0] != 'S' || type < '0' || type > '9' || ((high | low) & not_a_digit) != 0) {
            return std::nullopt;
        }
        return LongRecord(high * 16 + low, type == '1', data);
    }

    // Takes the next `count` characters of the line, from `text`; false at
    // the first one that is no hex digit or lies past the record's end.
    bool take(const char* text, std::size_t count)
    {
        for (const char* const end = text + count; text != end; ++text, ++position_) {
            const unsigned value = digit_value(*text);
            if (position_ >= length_ || value == not_a_digit) {
                refused_ = *text;
                return false;
            }
            if (position_ >= s1::data_position && position_ < data_end_) {
                const std::size_t data_offset = position_ - s1::data_position;
                if (data_offset % s1::field_width == 0) {
                    high_digit_ = value;
                } else {
                    data_[data_offset / s1::field_width] = static_cast<unsigned char>(high_digit_ << 4U | value);
                }
            }
        }
        return true;
    }

    // The characters the record still needs.
    [[nodiscard]] std::size_t missing() const { return length_ - position_; }

    // Why take() refused a character: one past the record's end, or one
    // that is no hex digit.
    [[nodiscard]] Finding refusal() const
    {
        if (position_ >= length_) {
            return Finding{Cause{Reason::record_runs_on, {byte_count()}}, length_, true};
        }
        return Finding{Cause{Reason::not_a_hex_digit, {static_cast<unsigned char>(refused_)}}, position_};
    }

    // Why the line ended too early for the record.
    [[nodiscard]] Finding cut_short() const
    {
        return Finding{Cause{Reason::record_length, {byte_count(), position_ - s1::address_position}}, position_,
                       true};
    }
    // The data bytes of an S1 record, 0 for other types (committing none
    // changes nothing).
    [[nodiscard]] std::size_t data_bytes() const { return data_bytes_; }

private:
    // A count too small for a long line is refused by take(), at the
    // record's end; it must not wrap the number of data bytes first.
    LongRecord(std::size_t byte_count, bool is_s1, unsigned char* data)
        : length_(s1::record_length(byte_count)),
          data_bytes_(is_s1 && byte_count > s1::bytes_besides_data ? byte_count - s1::bytes_besides_data : 0),
          data_end_(s1::data_position + s1::field_width * data_bytes_), data_(data)
    {
    }

    std::size_t length_;
    std::size_t data_bytes_;
    std::size_t data_end_;  // behind the data of an S1 record; data_position for other types
    unsigned char* data_;
    [[nodiscard]] std::size_t byte_count() const { return (length_ - s1::record_length(0)) / s1::field_width; }

    std::size_t position_ = s1::count_position;
    unsigned high_digit_ = 0;
    char refused_ = '\0';  // the character take() refused
};

// A line of more than s1::max_short_line_length characters, whose first
// part fills `buffer`: read on a part at a time and checked as one record.
// Reading never goes past the character behind the record's end, so a line
// that runs on is refused as soon as it has passed its length (at the
// latest at its character s1::max_record_length + 1). Where a refusal
// strikes, the record's position_ is the column of the character at fault
// (or of the line's end, when the record is cut short), counted from 0.
Outcome convert_long_line(std::array<char, s1::line_capacity>& buffer, DosTextStream& source,
                          SystemFileWriter& writer)
{
    auto record = LongRecord::begin(buffer.data(), writer.record_space());
    if (!record) {
        return format_error(source, LongRecord::fault_in_start(buffer.data()));
    }
    if (!record->take(buffer.data() + s1::count_position, buffer.size() - 1 - s1::count_position)) {
        return format_error(source, record->refusal());
    }
    for (;;) {
        // Room for the characters still missing, the line feed and the NUL.
        const std::size_t room = std::min(buffer.size(), record->missing() + 2);
        const TextLine part = source.read_line(buffer.data(), room);
        if (part.status == TextStatus::read_error) {
            return reading_error(source);
        }
        if (part.status == TextStatus::end_of_text) {
            break;
        }
        const bool line_ends = buffer[part.length - 1] == line_feed;
        if (!record->take(buffer.data(), part.length - (line_ends ? 1 : 0))) {
            return format_error(source, record->refusal());
        }
        if (line_ends) {
            break;
        }
    }
    if (record->missing() != 0) {
        return format_error(source, record->cut_short());
    }
    return writer.commit(record->data_bytes());
}

// The fast path of --strict: a plain S1 record that passes every check,
// decoded into `data` where it stands in the source block, or empty when
// the general path is to look at the line (and find what is wrong, if
// anything). Plain means: "S1", hex digits only, exactly as many as the
// count asks for, and the line feed (behind one carriage return at most)
// within `text` right behind the checksum.
template <typename Decoder>
[[nodiscard]] HEXSYS_ALWAYS_INLINE std::optional<PlainLine> decode_strict_plain_line(std::string_view text,
                                                                                     unsigned char* data,
                                                                                     StrictChecks& checks)
{
    CountAndAddress count_and_address{};
    if (!plain_s1_start(text, count_and_address)) {
        return std::nullopt;
    }
    const std::size_t byte_count = count_and_address[0];
    const std::size_t record_end = s1::record_length(byte_count);
    if (byte_count < s1::bytes_besides_data || record_end >= text.size()) {
        return std::nullopt;
    }
    const std::size_t data_bytes = byte_count - s1::bytes_besides_data;
    unsigned char checksum = 0;
    if (!Decoder::decode(&text[s1::data_position], data_bytes, data)
        || !pair_decoders::Portable::decode(&text[record_end - s1::field_width], 1, &checksum)) {
        return std::nullopt;
    }
    const std::size_t length = line_ending_at(text, record_end);
    const unsigned sum = byte_sum(count_and_address.data(), count_and_address.size()) + byte_sum(data, data_bytes)
                         + checksum;
    const auto address = static_cast<std::uint32_t>(count_and_address[1] << 8U | count_and_address[2]);
    if (length == 0 || (sum & 0xFFU) != 0xFFU || !checks.take_plain_s1(address, data_bytes)) {
        return std::nullopt;
    }
    return PlainLine{length, data_bytes};
}

template <typename Decoder>
[[nodiscard]] HEXSYS_ALWAYS_INLINE Outcome decode_strict_plain_lines_with(DosTextStream& source,
                                                                          SystemFileWriter& writer,
                                                                          StrictChecks& checks)
{
    while (const auto line = decode_strict_plain_line<Decoder>(source.buffered(), writer.record_space(), checks)) {
        source.skip_line(line->length);
        if (auto failure = writer.commit(line->data_bytes)) {
            return failure;
        }
    }
    return std::nullopt;
}

Outcome decode_strict_plain_lines(DosTextStream& source, SystemFileWriter& writer, StrictChecks& checks,
                                  PairDecoder decoder_in_use)
{
    return with_pair_decoder(decoder_in_use, [&](auto decoder) {
        return decode_strict_plain_lines_with<decltype(decoder)>(source, writer, checks);
    });
}

// The general path of --strict: reads the line whose first part `buffer`
// holds to its end, a part at a time, by the strict record rules, and
// checks the record against those before it. Reading stops at the first
// fault, so a line that runs on is never read further than one character
// behind its record.
Outcome convert_strict_line(std::array<char, s1::line_capacity>& buffer, TextLine part, DosTextStream& source,
                            SystemFileWriter& writer, StrictChecks& checks)
{
    StrictRecord record(writer.record_space());
    for (;;) {
        const bool line_ends = buffer[part.length - 1] == line_feed;
        if (auto fault = record.take(buffer.data(), part.length - (line_ends ? 1 : 0))) {
            return format_error(source, *fault);
        }
        if (line_ends) {
            break;
        }
        part = source.read_line(buffer.data(), buffer.size());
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
    if (auto fault = checks.take_record(record)) {
        return format_error(source, *fault);
    }
    return record.type() == '1' ? writer.commit(record.data_bytes()) : std::nullopt;
}

Outcome convert_records_strictly(DosTextStream& source, SystemFileWriter& writer, PairDecoder decoder)
{
    StrictChecks checks;
    std::array<char, s1::line_capacity> buffer{};
    for (;;) {
        if (auto failure = decode_strict_plain_lines(source, writer, checks, decoder)) {
            return failure;
        }
        const TextLine part = source.read_line(buffer.data(), buffer.size());
        if (part.status == TextStatus::read_error) {
            return reading_error(source);
        }
        if (part.status == TextStatus::end_of_text) {
            break;
        }
        if (auto failure = convert_strict_line(buffer, part, source, writer, checks)) {
            return failure;
        }
    }
    // Every line is a record under these rules, so the last line holds the
    // last record (line 1 stands for a source without any).
    if (auto cause = checks.end()) {
        return Error{ErrorKind::incorrect_format, "", Location{std::max<std::uint64_t>(source.last_line_number(), 1), 1},
                     *cause};
    }
    return std::nullopt;
}

}  // namespace

Outcome convert_records(DosTextStream& source, SystemFileWriter& writer, const ConvertOptions& options)
{
    if (options.rules == Rules::strict) {
        return convert_records_strictly(source, writer, options.decoder);
    }
    std::array<char, s1::line_capacity> buffer{};
    for (;;) {
        // Nearly every line is a plain record that can be decoded where it
        // stands in the source block; the rest take the general path.
        if (auto failure = decode_plain_lines<PlainLines::short_lines>(source, writer, options.decoder)) {
            return failure;
        }
        if (auto failure = decode_plain_lines<PlainLines::long_records>(source, writer, options.decoder)) {
            return failure;
        }
        const TextLine line = source.read_line(buffer.data(), buffer.size());
        if (line.status == TextStatus::read_error) {
            return reading_error(source);
        }
        if (line.status == TextStatus::end_of_text) {
            return std::nullopt;
        }
        // A line that fills the buffer without its line feed is longer than
        // a short line.
        const bool is_short = line.length < buffer.size() - 1 || buffer[line.length - 1] == line_feed;
        auto failure = is_short ? convert_short_line(buffer.data(), line.length, source, writer)
                                : convert_long_line(buffer, source, writer);
        if (failure) {
            return failure;
        }
    }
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
