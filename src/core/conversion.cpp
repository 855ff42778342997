// SPDX-License-Identifier: MIT
// The conversion loop: the general path through read_text_line and the
// record rules, and the fast path for plain records in the source block.
#include "conversion.hpp"

#include <string_view>

#include "hex.hpp"
#include "pair_decoder.hpp"

// Inlined wherever it is called, whatever the compiler would choose.
#if defined(__GNUC__) || defined(__clang__)
#define HEXSYS_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define HEXSYS_ALWAYS_INLINE inline
#endif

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

// Decodes, into `data`, the line at the start of `text` (bytes as they
// stand in the source, carriage returns included) when that is sure to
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
//   (a Ctrl-Z has already cut `text` short), and the line is one piece of
//   at most s1::max_line_length characters (see the length check at the end).
template <typename Decoder>
[[nodiscard]] HEXSYS_ALWAYS_INLINE std::optional<PlainLine> decode_plain_line(std::string_view text, unsigned char* data)
{
    // One carriage return more than a piece holds still leaves the line a
    // single piece; see the length check at the end.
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
            if (data_end >= text.size() || data_bytes > s1::max_record_data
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
    // A line of line_capacity bytes has max_line_length characters in front
    // of its line feed: the general path reads them as one full piece and
    // the line feed as the next, unless a carriage return among them is
    // dropped. A carriage return in front of the line feed, the usual DOS
    // line end, is the one case taken here; shorter lines always fit.
    constexpr std::size_t last_character = s1::line_capacity - 2;
    if (length == s1::line_capacity && text[last_character] != carriage_return) {
        return std::nullopt;
    }
    return PlainLine{length, data_bytes};
}

// Decodes plain lines (see decode_plain_line) straight into the writer as
// long as they come, reading on into the next source block; stops at the
// first line that needs the general path. Only a failure to queue the data
// ends the conversion. Inlined into one function for each decoder, so that
// its constants are set up once for a whole run of records.
template <typename Decoder>
[[nodiscard]] HEXSYS_ALWAYS_INLINE Outcome decode_plain_lines_with(DosTextStream& source, SystemFileWriter& writer)
{
    while (const auto line = decode_plain_line<Decoder>(source.buffered(), writer.record_space())) {
        source.skip(line->length);
        if (auto failure = writer.commit(line->data_bytes)) {
            return failure;
        }
    }
    return std::nullopt;
}

Outcome decode_plain_lines(DosTextStream& source, SystemFileWriter& writer)
{
    return with_pair_decoder(pair_decoder_in_use(), [&](auto decoder) {
        return decode_plain_lines_with<decltype(decoder)>(source, writer);
    });
}

}  // namespace

Outcome convert_records(DosTextStream& source, SystemFileWriter& writer)
{
    std::array<char, s1::line_capacity> buffer{};
    // The data of a piece that did not end in a line feed: either the last
    // line of the text or the start of an over-long line. Each piece counts
    // as a line of its own, so its data belong in the file once the next
    // piece turns out to be an S-record too (or the text ends); if the next
    // piece is not one, the run fails and the held data are never written,
    // so a record cut by the line limit is rejected whole.
    RecordData held;
    for (;;) {
        // Nearly every line is a plain record that can be decoded where it
        // stands in the source block; the rest take the general path. The
        // fast path writes a line's data at once, so it is tried only when
        // no data are held: held data come first, keeping the file order.
        // A held piece without data has nothing to put in order, and the
        // fast path then reads the next piece from where the general path
        // would: the next unread byte of the source.
        if (held.count == 0) {
            if (auto failure = decode_plain_lines(source, writer)) {
                return failure;
            }
        }
        const TextLine piece = read_text_line(buffer.data(), buffer.size(), source);
        if (piece.status == TextStatus::read_error) {
            return Error{ErrorKind::error_reading};
        }
        if (piece.status == TextStatus::end_of_text) {
            return writer.append(held.bytes.data(), held.count);
        }
        if (buffer[0] != 'S') {
            return Error{ErrorKind::incorrect_format};
        }
        if (auto failure = writer.append(held.bytes.data(), held.count)) {
            return failure;
        }
        held.count = 0;
        if (buffer[s1::type_position] != '1') {
            continue;
        }
        const auto data = decode_s1_record(buffer.data(), piece.length);
        if (!data) {
            return Error{ErrorKind::incorrect_format};
        }
        if (buffer[piece.length - 1] != line_feed) {
            held = *data;
        } else if (auto failure = writer.append(data->bytes.data(), data->count)) {
            return failure;
        }
    }
}

Outcome convert(DosTextStream& source, SystemFileWriter& writer)
{
    if (auto failure = convert_records(source, writer)) {
        // Keep what the records before the failure produced; the first
        // error is the one to report.
        (void)writer.flush_data();
        return failure;
    }
    return writer.complete();
}

Outcome convert(DosTextStream& source, ByteSink& outhandle, std::uint32_t startaddr)
{
    SystemFileWriter writer(outhandle, startaddr);
    return convert(source, writer);
}

Outcome convert(ByteSource& inhandle, ByteSink& outhandle, std::uint32_t startaddr)
{
    DosTextStream source(inhandle);
    return convert(source, outhandle, startaddr);
}

}  // namespace hexsys
