// SPDX-License-Identifier: MIT
// The strict record rules and the checks across records.
#include "strict_check.hpp"

#include "hex.hpp"
#include "record_types.hpp"
#include "s1_record.hpp"

namespace hexsys {

namespace {

Finding finding_at(std::size_t position, Reason reason, std::uint64_t first = 0, std::uint64_t second = 0)
{
    return Finding{Cause{reason, {first, second}}, position};
}

// Where the count and the address stand in a record's line.
constexpr std::size_t count_position = s1::count_position;
constexpr std::size_t address_position = s1::address_position;

}  // namespace

std::optional<Finding> StrictRecord::take(const char* text, std::size_t count)
{
    for (const char* const stop = text + count; text != stop; ++text, ++position_) {
        const char c = *text;
        if (position_ == 0) {
            if (c != 'S') {
                return finding_at(0, Reason::not_an_s);
            }
            continue;
        }
        if (position_ == s1::type_position) {
            if (!record_types::is_known(c)) {
                return finding_at(position_, Reason::not_a_record_type, static_cast<unsigned char>(c));
            }
            type_ = c;
            continue;
        }
        if (length_ != 0 && position_ >= length_) {
            Finding runs_on = finding_at(length_, Reason::record_runs_on, byte_count_);
            runs_on.at_line_end = true;
            return runs_on;
        }
        const unsigned digit = digit_value(c);
        if (digit == not_a_digit) {
            return finding_at(position_, Reason::not_a_hex_digit, static_cast<unsigned char>(c));
        }
        if ((position_ - count_position) % s1::field_width == 0) {
            high_digit_ = digit;
        } else if (auto fault = take_byte(high_digit_ << 4U | digit)) {
            return fault;
        }
    }
    return std::nullopt;
}

std::optional<Finding> StrictRecord::take_byte(unsigned byte)
{
    const std::size_t index = bytes_++;
    const std::size_t address_bytes = record_types::address_bytes(type_);
    if (index == 0) {
        byte_count_ = byte;
        if (byte_count_ < address_bytes + s1::checksum_bytes) {
            return finding_at(count_position, Reason::count_too_small, byte_count_,
                              static_cast<unsigned char>(type_));
        }
        length_ = s1::record_length(byte_count_);
    } else if (index <= address_bytes) {
        address_ = address_ << 8U | byte;
    } else if (index == byte_count_) {
        checksum_ = byte;
        return std::nullopt;
    } else if (type_ == '1') {
        data_[index - 1 - address_bytes] = static_cast<unsigned char>(byte);
    }
    sum_ += byte;
    return std::nullopt;
}

std::optional<Finding> StrictRecord::end() const
{
    // An empty line, or a record cut short: the line ends where a
    // character was still to come.
    Finding cut_short = finding_at(position_, Reason::empty_line);
    cut_short.at_line_end = true;
    if (position_ == 0) {
        return cut_short;
    }
    if (position_ < address_position) {
        cut_short.cause.reason = Reason::no_byte_count;
        return cut_short;
    }
    if (position_ < length_) {
        cut_short.cause = Cause{Reason::record_length, {byte_count_, position_ - address_position}};
        return cut_short;
    }
    const unsigned expected = ~sum_ & 0xFFU;
    if (checksum_ != expected) {
        return finding_at(length_ - s1::field_width, Reason::checksum, checksum_, expected);
    }
    return std::nullopt;
}

std::size_t StrictRecord::data_bytes() const
{
    return byte_count_ - record_types::address_bytes(type_) - s1::checksum_bytes;
}

std::optional<Finding> StrictChecks::check_address(std::uint32_t address, std::size_t data_bytes) const
{
    if (data_bytes == 0 || !has_data_ || address == next_address_) {
        return std::nullopt;
    }
    if (address > next_address_) {
        return finding_at(address_position, Reason::address_gap, address, next_address_);
    }
    if (address < previous_address_) {
        return finding_at(address_position, Reason::address_step_back, address, previous_address_);
    }
    return finding_at(address_position, Reason::address_overlap, address, next_address_);
}

std::optional<Finding> StrictChecks::take_record(const StrictRecord& record)
{
    const char type = record.type();
    if (terminated_) {
        return finding_at(0, Reason::after_termination);
    }
    if (type == '1') {
        if (auto fault = check_address(record.address(), record.data_bytes())) {
            return fault;
        }
        note_s1(record.address(), record.data_bytes());
        return std::nullopt;
    }
    if (record_types::terminates(type) && record.data_bytes() > 0) {
        return finding_at(s1::type_position, Reason::termination_with_data, static_cast<unsigned char>(type),
                          record.data_bytes());
    }
    if (record_types::holds_data(type) && record.data_bytes() > 0) {
        return finding_at(s1::type_position, Reason::data_not_converted, static_cast<unsigned char>(type),
                          record.data_bytes());
    }
    if (record_types::counts_records(type) && record.address() != data_records_) {
        return finding_at(address_position, Reason::record_count, record.address(), data_records_);
    }
    data_records_ += record_types::holds_data(type) ? 1 : 0;
    terminated_ = record_types::terminates(type);
    return std::nullopt;
}

std::optional<Cause> StrictChecks::end() const
{
    if (terminated_) {
        return std::nullopt;
    }
    return Cause{Reason::no_termination, {}};
}

}  // namespace hexsys
