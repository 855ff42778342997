// SPDX-License-Identifier: MIT
// The causes of the record rules' refusals, found by going over the
// refused line once more with the same rules.
#include "diagnosis.hpp"

#include <cstdint>

#include "dos_text.hpp"
#include "hex.hpp"
#include "s1_record.hpp"

namespace hexsys {

namespace {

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
    return position;
}

Finding finding_at(std::size_t position, Reason reason, std::uint64_t first = 0, std::uint64_t second = 0)
{
    return Finding{Cause{reason, {first, second}}, position};
}

Finding line_end(std::size_t position, Reason reason, std::uint64_t first = 0, std::uint64_t second = 0)
{
    Finding finding = finding_at(position, reason, first, second);
    finding.at_line_end = true;
    return finding;
}

}  // namespace

Finding explain_short_line(const char* line, std::size_t length)
{
    const std::size_t text_length = length > 0 && line[length - 1] == line_feed ? length - 1 : length;
    if (line[0] != 'S') {
        return text_length == 0 ? line_end(0, Reason::empty_line) : finding_at(0, Reason::not_an_s);
    }
    const std::size_t count_fault = field_fault(line, s1::count_position);
    const auto count_field = read_hex(line + s1::count_position, s1::field_width);
    if (!count_field) {
        if (count_fault >= text_length) {
            return line_end(text_length, Reason::no_byte_count);
        }
        return finding_at(count_fault, Reason::not_a_hex_digit, static_cast<unsigned char>(line[count_fault]));
    }
    // As the record rules read it: a signed 16-bit count.
    const int byte_count = static_cast<std::int16_t>(*count_field & 0xFFFFU);
    const int data_end = s1::data_end(byte_count);
    if (data_end > static_cast<int>(s1::data_position) && static_cast<std::size_t>(data_end) > text_length) {
        const std::size_t room = text_length > s1::data_position ? text_length - s1::data_position : 0;
        return line_end(text_length, Reason::data_past_line, static_cast<std::uint64_t>(byte_count),
                        room / s1::field_width);
    }
    for (auto position = s1::data_position; position < static_cast<std::size_t>(data_end);
         position += s1::field_width) {
        if (!read_hex(line + position, s1::field_width)) {
            const std::size_t fault = field_fault(line, position);
            const std::size_t at = fault < text_length ? fault : position;
            return finding_at(at, Reason::not_a_hex_digit, static_cast<unsigned char>(line[at]));
        }
    }
    // The rules refuse nothing else in a short line.
    return finding_at(0, Reason::unstated);
}

}  // namespace hexsys
