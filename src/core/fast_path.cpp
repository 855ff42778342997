// SPDX-License-Identifier: MIT
// The fast path: which plain lines it takes, and the loops that take them
// with each digit-pair decoder.
#include "fast_path.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "hex.hpp"
#include "record_consumers.hpp"
#include "record_watch.hpp"
#include "s1_record.hpp"

namespace hexsys {

namespace {

// Each kind of plain line has a loop of its own, which keeps its registers
// to itself.
#if defined(__GNUC__) || defined(__clang__)
#define HEXSYS_NOINLINE __attribute__((noinline))
#else
#define HEXSYS_NOINLINE
#endif

// A short line with its line feed, and one carriage return more, in bytes.
constexpr std::size_t short_line_buffer = s1::max_short_line_length + 2;

// Where a line that stands plain in the source block ends, how many data
// bytes it gave, and its record's address.
// (cppcheck misses uses of members through std::optional.)
struct PlainLine {
    std::size_t length;  // cppcheck-suppress unusedStructMember
    std::size_t data_bytes;
    std::uint32_t address;
};

// The address of the S1 record that a plain line at `text` holds, whose
// digits the line's decoding has found to be hex digits. Read from the
// text once the line is taken, where it costs the fewest instructions.
std::uint32_t plain_s1_address(std::string_view text)
{
    const auto digit = [text](std::size_t n) { return digit_value(text[s1::address_position + n]); };
    return digit(0) << 12U | digit(1) << 8U | digit(2) << 4U | digit(3);
}

// Whether the fast path takes an S1 record whose address digits give
// `address` (see address_of_digits): placing by address, any address of hex
// digits; in file order, only where `run` goes on, so that every other
// record passes the record watch on the general path.
template <bool by_address>
[[nodiscard]] HEXSYS_ALWAYS_INLINE bool takes_address(std::uint32_t address, const AddressRun& run)
{
    if constexpr (by_address) {
        return address <= 0xFFFFU;
    }
    return address == run.next();
}

// Hands the data of the plain S1 record `line`, taken just now, to
// `consumer`: its address and line only where the consumer places by them.
template <typename Consumer>
[[nodiscard]] HEXSYS_ALWAYS_INLINE Outcome commit_plain(Consumer& consumer, const PlainLine& line,
                                                        const DosTextStream& source)
{
    if constexpr (Consumer::by_address) {
        return consumer.commit(line.address, line.data_bytes, source.lines_ended());
    }
    return consumer.commit(0, line.data_bytes, 0);
}

// Decodes, into `data`, the short line at the start of `text` (bytes as
// they stand in the source, carriage returns included) when that is sure to
// give what the general path gives for it, and takes it into `run`; empty
// when the general path is needed. The general path drops carriage returns
// before it looks at a line, so this one takes only lines in which no
// carriage return stands where it would move a character the rules look at:
// - the type at position 1 is not a carriage return, so text[0] and text[1]
//   are the line's first two characters;
// - it is an S1 record with data at the address where `run` goes on, so
//   that only such records pass the record watch here: the general path
//   takes every other record, and the first one;
// - the count, the address and every data character are hex digits, so
//   positions up to the data's end are the general path's too, and the
//   count, read as a pair of digits, is the value read_field gives. Behind
//   the data only the line feed matters, and carriage returns there are
//   dropped by both paths alike;
// - the line feed stands within `text`, so the line is whole in this block
//   (a Ctrl-Z has already cut `text` short), and the line is short, of at
//   most s1::max_short_line_length characters (see the length check at the
//   end).
// Placing by address, every S1 record with data is taken wherever it goes:
// the placement keeps the order of addresses itself.
template <typename Decoder, bool by_address>
[[nodiscard]] HEXSYS_ALWAYS_INLINE std::optional<PlainLine> decode_short_plain_line(std::string_view text,
                                                                                    unsigned char* data,
                                                                                    AddressRun& run)
{
    // One carriage return more than a short line holds still leaves it
    // short; see the length check at the end.
    text = text.substr(0, short_line_buffer);
    if (text.size() <= s1::type_position || text[0] != 'S'
        || text[s1::type_position] == carriage_return) {
        return std::nullopt;
    }
    // An address that is no hex digits never is where the run goes on.
    unsigned char byte_count = 0;
    if (text[s1::type_position] != '1' || text.size() <= s1::data_position
        || !pair_decoders::Portable::decode(&text[s1::count_position], 1, &byte_count)
        || byte_count <= s1::bytes_besides_data) {
        return std::nullopt;
    }
    const std::uint32_t address = address_of_digits(&text[s1::address_position]);
    if (!takes_address<by_address>(address, run)) {
        return std::nullopt;
    }
    const auto data_end = static_cast<std::size_t>(s1::data_end(byte_count));
    const std::size_t data_bytes = byte_count - s1::bytes_besides_data;
    if (data_end >= text.size() || data_bytes > s1::max_short_record_data
        || !Decoder::decode(&text[s1::data_position], data_bytes, data)) {
        return std::nullopt;
    }
    // No line feed stands in front of data_end. The line feed normally
    // stands behind the checksum, directly or behind a carriage return;
    // any other line end takes a plain loop, which beats a library search.
    std::size_t length = data_end;
    if (length + 3 < text.size() && text[length] != line_feed && text[length + 1] != line_feed
        && (text[length + 2] == line_feed || (text[length + 2] == carriage_return && text[length + 3] == line_feed))) {
        length += text[length + 2] == line_feed ? 2 : 3;
    } else {
        while (length < text.size() && text[length] != line_feed) {
            ++length;
        }
        if (length == text.size()) {
            return std::nullopt;
        }
    }
    ++length;
    // A line of short_line_buffer bytes has max_short_line_length + 1
    // characters in front of its line feed, one too many for a short line,
    // unless a carriage return among them is dropped. A carriage return in
    // front of the line feed, the usual DOS line end, is the one case taken
    // here; shorter lines always fit.
    constexpr std::size_t last_character = short_line_buffer - 2;
    if (length == short_line_buffer && text[last_character] != carriage_return) {
        return std::nullopt;
    }
    if constexpr (!by_address) {
        run.extend(data_bytes);
    }
    return PlainLine{length, data_bytes, address};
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
// gives the same data; empty when the general path is needed, as it is for
// a record that does not begin where `run` goes on. A record taken is taken
// into `run`.
template <typename Decoder, bool by_address>
[[nodiscard]] HEXSYS_ALWAYS_INLINE std::optional<PlainLine> decode_long_plain_record(std::string_view text,
                                                                                     unsigned char* data,
                                                                                     AddressRun& run)
{
    // The address is looked at last: it must be hex digits and where the run
    // goes on (see decode_short_plain_line).
    unsigned char count = 0;
    if (text.size() <= s1::data_position || text[0] != 'S' || text[s1::type_position] != '1'
        || !pair_decoders::Portable::decode(&text[s1::count_position], 1, &count)) {
        return std::nullopt;
    }
    const std::size_t byte_count = count;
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
    const std::uint32_t address = address_of_digits(&text[s1::address_position]);
    if (!takes_address<by_address>(address, run)) {
        return std::nullopt;
    }
    if constexpr (!by_address) {
        run.extend(data_bytes);
    }
    return PlainLine{length, data_bytes, address};
}

// Which plain lines a loop over them takes: short lines, or long records.
// Each has a loop of its own, so that the loop over short records, by far
// the most common, stays as tight as it is without long ones.
enum class PlainLines { short_lines, long_records };

// Decodes plain lines of the `kind` (see decode_short_plain_line and
// decode_long_plain_record) straight into the consumer (record_consumers.hpp)
// as long as they come, reading on into the next source block; stops at
// the first other line. Only a failure to take the data ends the
// conversion. Inlined into one function for each kind, decoder and
// consumer, so that no call stands between two records.
template <PlainLines kind, typename Decoder, typename Consumer>
[[nodiscard]] HEXSYS_ALWAYS_INLINE Outcome decode_plain_lines_with(DosTextStream& source, Consumer consumer,
                                                                   AddressRun& run)
{
    for (;;) {
        std::optional<PlainLine> line;
        const std::string_view text = source.buffered();
        if constexpr (kind == PlainLines::short_lines) {
            line = decode_short_plain_line<Decoder, Consumer::by_address>(text, consumer.record_space(), run);
        } else {
            line = decode_long_plain_record<Decoder, Consumer::by_address>(text, consumer.record_space(), run);
        }
        if (!line) {
            return std::nullopt;
        }
        source.skip_line(line->length);
        if (auto failure = commit_plain(consumer, *line, source)) {
            return failure;
        }
    }
}

// The watch's run of addresses is kept in a local while the records
// follow on, and given back at the end. The loop over long records keeps a
// copy of its own, which then stays in registers; the loop over short
// lines is tighter with the run where it is.
template <PlainLines kind, typename Consumer>
HEXSYS_NOINLINE Outcome decode_plain_lines(DosTextStream& source, Consumer consumer, RecordWatch& watch,
                                           PairDecoder decoder_in_use)
{
    AddressRun run = watch.run();
    auto outcome = with_pair_decoder(decoder_in_use, [&](auto decoder) {
        if constexpr (kind == PlainLines::long_records) {
            AddressRun loop_run = run;
            auto loop_outcome = decode_plain_lines_with<kind, decltype(decoder)>(source, consumer, loop_run);
            run = loop_run;
            return loop_outcome;
        }
        return decode_plain_lines_with<kind, decltype(decoder)>(source, consumer, run);
    });
    watch.set_run(run);
    return outcome;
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
    if (length == 0 || (sum & 0xFFU) != 0xFFU) {
        return std::nullopt;
    }
    const std::uint32_t address = plain_s1_address(text);
    if (checks.take_s1(address, data_bytes)) {
        return std::nullopt;
    }
    return PlainLine{length, data_bytes, address};
}

template <typename Decoder, typename Consumer>
[[nodiscard]] HEXSYS_ALWAYS_INLINE Outcome decode_strict_plain_lines_with(DosTextStream& source, Consumer consumer,
                                                                          StrictChecks& checks)
{
    for (;;) {
        const std::string_view text = source.buffered();
        const auto line = decode_strict_plain_line<Decoder>(text, consumer.record_space(), checks);
        if (!line) {
            break;
        }
        source.skip_line(line->length);
        if (auto failure = commit_plain(consumer, *line, source)) {
            return failure;
        }
    }
    return std::nullopt;
}

template <typename Consumer>
Outcome take_plain_lines_into(DosTextStream& source, Consumer consumer, RecordWatch& watch, PairDecoder decoder)
{
    if (auto failure = decode_plain_lines<PlainLines::short_lines>(source, consumer, watch, decoder)) {
        return failure;
    }
    return decode_plain_lines<PlainLines::long_records>(source, consumer, watch, decoder);
}

template <typename Consumer>
Outcome take_plain_strict_lines_into(DosTextStream& source, Consumer consumer, StrictChecks& checks,
                                     PairDecoder decoder_in_use)
{
    return with_pair_decoder(decoder_in_use, [&](auto decoder) {
        return decode_strict_plain_lines_with<decltype(decoder)>(source, consumer, checks);
    });
}


}  // namespace

Outcome take_plain_lines(DosTextStream& source, SystemFileWriter& writer, RecordWatch& watch, PairDecoder decoder)
{
    return take_plain_lines_into(source, FileOrderConsumer(writer), watch, decoder);
}

Outcome take_plain_lines(DosTextStream& source, AddressPlacement& placement, RecordWatch& watch,
                         PairDecoder decoder)
{
    return take_plain_lines_into(source, ByAddressConsumer(placement), watch, decoder);
}

Outcome take_plain_strict_lines(DosTextStream& source, SystemFileWriter& writer, StrictChecks& checks,
                                PairDecoder decoder)
{
    return take_plain_strict_lines_into(source, FileOrderConsumer(writer), checks, decoder);
}

Outcome take_plain_strict_lines(DosTextStream& source, AddressPlacement& placement, StrictChecks& checks,
                                PairDecoder decoder)
{
    return take_plain_strict_lines_into(source, ByAddressConsumer(placement), checks, decoder);
}

}  // namespace hexsys
