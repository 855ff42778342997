// SPDX-License-Identifier: MIT
// The record rules of a line, and the cause when a line breaks them.
#include "record_rules.hpp"

#include "dos_text.hpp"
#include "hex.hpp"
#include "record_types.hpp"
#include "s1_record.hpp"

namespace hexsys {

namespace {

// A two-character field of a short line. Two hex digits, by far the common
// case, are decoded directly; anything else takes the full read_hex rules.
[[nodiscard]] std::optional<std::uint32_t> read_field(const char* text)
{
    const unsigned high = digit_value(text[0]);
    // The second character is looked at only behind a digit, so a field that starts on the
    // terminating NUL is not read past it here. Either character failing leaves `low` as
    // not_a_digit, hence the single test below.
    const unsigned low = high == not_a_digit ? not_a_digit : digit_value(text[1]);
    if (low == not_a_digit) {
        return read_hex(text, s1::field_width);
    }
    return high * 16 + low;
}

// Where a two-character field at `position` fails to read as read_hex reads
// it: behind any white space and a sign, the character that is no hex digit.
std::size_t field_fault(const char* line, std::size_t position)
{
    while (is_white_space(line[position])) {
        ++position;
    }
    if (line[position] == '+' || line[position] == '-') {
        ++position;
    }
    // This can be the line feed or lie behind the text, so both uses compare it with the text's
    // length.
    return position;
}

// The cast keeps a byte from 80 up in the range 128 to 255 where char is signed.
Cause character_cause(Reason reason, char c)
{
    return Cause{reason, {static_cast<unsigned char>(c), 0}};
}

// The address of exact hex digits from its field's start up to
// `data_position`, or the finding at the first that is none.
std::optional<Finding> read_address(const char* line, std::size_t data_position, std::uint32_t& address)
{
    // Takes no sign or white space, unlike read_field. Digits are shifted into `address` as passed
    // in, so it must start at zero; the eight digits of an S3 address just fill its 32 bits.
    for (auto position = s1::address_position; position < data_position; ++position) {
        const unsigned digit = digit_value(line[position]);
        if (digit == not_a_digit) {
            return finding_at(position, character_cause(Reason::not_a_hex_digit, line[position]));
        }
        address = address << 4U | digit;
    }
    return std::nullopt;
}

}  // namespace

// Data bytes are stored as they are read, so a finding in a later field leaves earlier ones in
// `data`; the result then reports no data bytes.
ShortRecord read_short_line(const char* line, std::size_t length, unsigned char* data, DataRecords data_records)
{
    const std::size_t text_length = length > 0 && line[length - 1] == line_feed ? length - 1 : length;
    if (line[0] != 'S') {
        return {text_length == 0 ? finding_at_line_end(0, Cause{Reason::empty_line, {0, 0}})
                                 : finding_at(0, Cause{Reason::not_an_s, {0, 0}})};
    }
    const char type = line[s1::type_position];
    const bool gives_data = type == '1' || (data_records == DataRecords::s1_to_s3 && (type == '2' || type == '3'));
    // The rest of such a line stays unread, whatever it holds. A lone "S" ends here too, its type
    // being the line feed or the NUL.
    if (!gives_data) {
        return {};
    }
    const auto count_field = read_field(line + s1::count_position);
    if (!count_field) {
        const std::size_t fault = field_fault(line, s1::count_position);
        if (fault >= text_length) {
            return {finding_at_line_end(text_length, Cause{Reason::no_byte_count, {0, 0}})};
        }
        return {finding_at(fault, character_cause(Reason::not_a_hex_digit, line[fault]))};
    }
    // The count is a signed 16-bit quantity: "-F" reads as -15, no data.
    const int byte_count = static_cast<std::int16_t>(*count_field & 0xFFFFU);
    const std::size_t address_bytes = record_types::address_bytes(type);
    const std::size_t data_position = s1::address_position + s1::field_width * address_bytes;
    const int first_data_position = static_cast<int>(data_position);
    const int data_end = s1::data_end(byte_count);
    // Compared as int because the count may be negative. Only behind this test is `data_end` known
    // to be positive, which the casts to std::size_t below rely on.
    if (data_end <= first_data_position) {
        return {};
    }
    // Worded as the strict rules word a record cut short: one fault, one cause.
    if (static_cast<std::size_t>(data_end) > text_length) {
        // A text ending before the address would wrap the unsigned difference, so it counts as 0.
        const std::size_t behind_count = text_length > s1::address_position ? text_length - s1::address_position : 0;
        return {finding_at_line_end(text_length, Cause{Reason::record_length, {static_cast<std::uint64_t>(byte_count),
                                                                              behind_count}})};
    }
    ShortRecord record;
    // Without placement by address, the address digits of an S1 record are skipped unchecked.
    if (data_records == DataRecords::s1_to_s3) {
        if (auto fault = read_address(line, data_position, record.address)) {
            return {fault};
        }
    }
    for (auto position = data_position; position < static_cast<std::size_t>(data_end);
         position += s1::field_width) {
        const auto field = read_field(line + position);
        if (!field) {
            const std::size_t fault = field_fault(line, position);
            // White space in the last field can carry the fault past the text; the field's own
            // start is still inside it, as `data_end` was checked.
            const std::size_t at = fault < text_length ? fault : position;
            return {finding_at(at, character_cause(Reason::not_a_hex_digit, line[at]))};
        }
        // Only the low byte is kept, so a signed field such as "-1" gives FF.
        data[record.data_bytes++] = static_cast<unsigned char>(*field & 0xFFU);
    }
    return record;
}

// The position and a pending high digit live in members, so a part may end in the middle of a
// pair.
std::optional<Finding> RecordScanner::take(const char* text, std::size_t count)
{
    for (const char* const stop = text + count; text != stop; ++text, ++position_) {
        const char c = *text;
        if (position_ == 0) {
            if (c != 'S') {
                return finding_at(0, Cause{Reason::not_an_s, {0, 0}});
            }
            continue;
        }
        if (position_ == s1::type_position) {
            const bool is_type = strict_ ? record_types::is_known(c) : c >= '0' && c <= '9';
            if (!is_type) {
                return finding_at(position_, character_cause(Reason::not_a_record_type, c));
            }
            type_ = c;
            continue;
        }
        // `length_` is 0 until both count digits are in, so the limit applies only from then on.
        if (length_ != 0 && position_ >= length_) {
            return finding_at_line_end(length_, Cause{Reason::record_runs_on, {byte_count_, 0}});
        }
        const unsigned digit = digit_value(c);
        if (digit == not_a_digit) {
            return finding_at(position_, character_cause(Reason::not_a_hex_digit, c));
        }
        // Even offsets from the count hold high digits; the odd ones complete a byte.
        if ((position_ - s1::count_position) % s1::field_width == 0) {
            high_digit_ = digit;
        } else if (auto fault = take_byte(high_digit_ << 4U | digit)) {
            return fault;
        }
    }
    return std::nullopt;
}

// With a count of 5 in an S1 record, byte 0 is the count, 1 and 2 the address, 3 and 4 the data
// (stored at 0 and 1) and 5 the checksum.
std::optional<Finding> RecordScanner::take_byte(unsigned byte)
{
    const std::size_t index = bytes_++;
    const std::size_t address_bytes = record_types::address_bytes(type_);
    if (index == 0) {
        byte_count_ = byte;
        if (strict_ && byte_count_ < address_bytes + s1::checksum_bytes) {
            return finding_at(s1::count_position, Cause{Reason::count_too_small,
                                                        {byte_count_, static_cast<unsigned char>(type_)}});
        }
        length_ = s1::record_length(byte_count_);
    } else if (index <= address_bytes) {
        address_ = address_ << 8U | byte;
    } else if (index == byte_count_) {
        checksum_ = byte;
        // Returning here keeps the checksum out of `sum_`.
        return std::nullopt;
    } else if (type_ == '1' || (all_data_ && (type_ == '2' || type_ == '3'))) {
        data_[index - 1 - address_bytes] = static_cast<unsigned char>(byte);
    }
    sum_ += byte;
    return std::nullopt;
}

std::optional<Finding> RecordScanner::end() const
{
    // An empty line, or a record cut short: the line ends where a
    // character was still to come.
    if (position_ == 0) {
        return finding_at_line_end(position_, Cause{Reason::empty_line, {0, 0}});
    }
    // `length_` may still be 0 here, so the length test below would let a line cut inside its
    // count pass.
    if (position_ < s1::address_position) {
        return finding_at_line_end(position_, Cause{Reason::no_byte_count, {0, 0}});
    }
    if (position_ < length_) {
        return finding_at_line_end(position_,
                                   Cause{Reason::record_length, {byte_count_, position_ - s1::address_position}});
    }
    // The ones' complement of the sum's low byte: S1 with count 03 and address 0000 sums to 03 and
    // expects FC.
    const unsigned expected = ~sum_ & 0xFFU;
    if (strict_ && checksum_ != expected) {
        return finding_at(length_ - s1::field_width, Cause{Reason::checksum, {checksum_, expected}});
    }
    return std::nullopt;
}

std::size_t RecordScanner::data_bytes() const
{
    const std::size_t besides_data = record_types::address_bytes(type_) + s1::checksum_bytes;
    // Guards the unsigned subtraction: an S1 count of 5 gives 2, a count of 2 gives 0 and does not
    // wrap.
    return byte_count_ > besides_data ? byte_count_ - besides_data : 0;
}

}  // namespace hexsys
