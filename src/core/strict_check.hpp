// SPDX-License-Identifier: MIT
// The full check of every record that --strict asks for: each line one
// record of hex digit pairs whose length its byte count gives and whose
// checksum is right, of a known type, and the records in a sound order
// (S1 data in one run of addresses, S5/S6 counts right, a termination
// record last).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "error.hpp"

namespace hexsys {

// A finding on a line: its cause and where in the line it is, counted
// from 0 with carriage returns dropped. `at_line_end`: the line ends at
// `position`, too early or too late for its record.
struct Finding {
    Cause cause;
    std::size_t position;
    bool at_line_end = false;
};

// One line read by the strict record rules, a character at a time, however
// long the line: "S", a known type, then hex digit pairs, the byte count
// first and then that many bytes (address, data, checksum), and nothing
// behind. The data of an S1 record are decoded into the room given.
class StrictRecord {
public:
    // `data`: room for the data bytes of the largest S1 record (252).
    explicit StrictRecord(unsigned char* data) : data_(data) {}

    // Takes the next `count` characters of the line (no line feed); the
    // first one at fault ends the record with that finding.
    [[nodiscard]] std::optional<Finding> take(const char* text, std::size_t count);

    // The line has ended behind the characters taken.
    [[nodiscard]] std::optional<Finding> end() const;

    [[nodiscard]] char type() const { return type_; }
    [[nodiscard]] std::uint32_t address() const { return address_; }
    // The bytes between the address and the checksum.
    [[nodiscard]] std::size_t data_bytes() const;

private:
    [[nodiscard]] std::optional<Finding> take_byte(unsigned byte);

    unsigned char* data_;
    std::size_t position_ = 0;  // of the next character
    char type_ = '\0';
    std::size_t byte_count_ = 0;
    std::size_t length_ = 0;  // of the record's line, once its count is read
    std::size_t bytes_ = 0;   // bytes read so far, the count included
    unsigned high_digit_ = 0;
    unsigned sum_ = 0;        // of every byte but the checksum
    unsigned checksum_ = 0;
    std::uint32_t address_ = 0;
};

// The checks across records: an S1 record with data begins where the one
// before ended (counted in the 16 bits of an S1 address), S2 and S3 records hold no data, an S5 or S6 record counts
// the data records in front of it, and a termination record comes last.
class StrictChecks {
public:
    // Checks a record that passed its own rules, and takes it into account.
    [[nodiscard]] std::optional<Finding> take_record(const StrictRecord& record);

    // For a plain S1 record of the fast path: true, taking it into account,
    // when it passes; false, changing nothing, when the general path is to
    // find what is wrong.
    [[nodiscard]] bool take_plain_s1(std::uint32_t address, std::size_t data_bytes)
    {
        if (terminated_ || (data_bytes > 0 && has_data_ && address != next_address_)) {
            return false;
        }
        note_s1(address, data_bytes);
        return true;
    }

    // At the end of the text: the cause if the last record was no
    // termination record.
    [[nodiscard]] std::optional<Cause> end() const;

private:
    void note_s1(std::uint32_t address, std::size_t data_bytes)
    {
        ++data_records_;
        if (data_bytes > 0) {
            has_data_ = true;
            previous_address_ = address;
            // S1 addresses have 16 bits: a run that passes FFFF goes on at 0000.
            next_address_ = (address + static_cast<std::uint32_t>(data_bytes)) & 0xFFFFU;
        }
    }
    [[nodiscard]] std::optional<Finding> check_address(std::uint32_t address, std::size_t data_bytes) const;

    bool has_data_ = false;  // an S1 record with data has been seen
    std::uint32_t previous_address_ = 0;
    std::uint32_t next_address_ = 0;
    std::uint64_t data_records_ = 0;
    bool terminated_ = false;
};

}  // namespace hexsys
