// SPDX-License-Identifier: MIT
// The record rules: what one line must be to be a record, and what it gives.
// Each rule stands here once, and what refuses a line is the Finding these
// functions return, so the cause is the reading itself:
// - a short line (at most s1::max_short_line_length characters) under the
//   lenient rules: read_short_line;
// - a long line under the lenient rules, and every line under --strict:
//   RecordScanner, one hex-pair state machine whose strict option adds the
//   known types, the smallest counts and the checksum.
// The checks across records of --strict are StrictChecks (strict_check.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "error.hpp"

namespace hexsys {

// The rules a source is held to: the record rules alone, or with every
// record checked in full as well (--strict).
enum class Rules { lenient, strict };

// What read_short_line made of a line: its finding, or the number of data
// bytes it gave (none for a type other than S1).
struct ShortRecord {
    std::optional<Finding> finding;
    std::size_t data_bytes = 0;
};

// Reads `line` (NUL-terminated, `length` characters, a trailing line feed
// included) by the lenient field rules of a short line: it must begin with
// "S"; a type other than 1 is taken as it stands; an S1 record's byte count
// (read_hex of two characters, as a signed 16-bit value) asks for count - 3
// data fields behind the address, each read_hex of two characters, all in
// front of the line's end. The data bytes go to `data`, room for
// s1::max_record_data bytes (which no count exceeds). The rules are defined
// for a line of any length; the conversion passes only short lines.
[[nodiscard]] ShortRecord read_short_line(const char* line, std::size_t length, unsigned char* data);

// One line read as exactly one record, a part at a time, however long the
// line: "S", a type digit, then hex digit pairs only, the byte count first
// and then that many bytes (address, data, checksum), and nothing behind.
// Under Rules::strict the type must be a known one (record_types.hpp), the
// count must cover the address and the checksum, and the checksum must be
// right. The data of an S1 record are decoded into the room given.
class RecordScanner {
public:
    // `data`: room for s1::max_record_data bytes.
    RecordScanner(Rules rules, unsigned char* data) : strict_(rules == Rules::strict), data_(data) {}

    // Takes the next `count` characters of the line (no line feed); the
    // first one at fault ends the record with that finding.
    [[nodiscard]] std::optional<Finding> take(const char* text, std::size_t count);

    // The line has ended behind the characters taken: the finding if the
    // record is not complete (or, strictly, its checksum is wrong).
    [[nodiscard]] std::optional<Finding> end() const;

    // The characters the record still needs, once its count has been taken.
    [[nodiscard]] std::size_t missing() const { return length_ - position_; }

    [[nodiscard]] char type() const { return type_; }
    [[nodiscard]] std::uint32_t address() const { return address_; }
    // The bytes between the address and the checksum; 0 for a count too
    // small to hold any.
    [[nodiscard]] std::size_t data_bytes() const;

private:
    [[nodiscard]] std::optional<Finding> take_byte(unsigned byte);

    bool strict_;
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

}  // namespace hexsys
