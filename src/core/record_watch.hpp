// SPDX-License-Identifier: MIT
// What the records of a source that converts say about the result, for the
// warnings: data in S2 and S3 records, which the system file does not take;
// S1 records that do not follow on, whose data is packed in file order all
// the same; and no termination record at the end, as when a file is cut
// short. The conversion hands it every record it accepts; the records that
// follow on cost a compare.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "error.hpp"
#include "hex.hpp"
#include "record_types.hpp"
#include "warnings.hpp"

namespace hexsys {

namespace detail {

// For each of the four digits of an S1 address, a character's value placed
// where that digit stands in the address, or bit 16 for a character that is
// no hex digit.
using PlacedDigits = std::array<std::array<std::uint32_t, 256>, 4>;

constexpr PlacedDigits make_placed_digits()
{
    PlacedDigits digits{};
    for (std::size_t place = 0; place < digits.size(); ++place) {
        for (std::size_t c = 0; c < 256; ++c) {
            const unsigned value = digit_value(static_cast<char>(c));
            const auto shift = static_cast<unsigned>(4 * (digits.size() - 1 - place));
            digits.at(place).at(c) = value == not_a_digit ? 0x10000U : value << shift;
        }
    }
    return digits;
}

inline constexpr PlacedDigits placed_digits = make_placed_digits();

}  // namespace detail

// The 16-bit address the four characters at `text` give as hex digits, or
// a value from 10000 to 1FFFF where one of them is not a hex digit: one
// lookup and one OR a digit, as a loop over records reads it for each
// record.
inline std::uint32_t address_of_digits(const char* text)
{
    const auto& digits = detail::placed_digits;
    const auto at = [text](std::size_t n) { return static_cast<unsigned char>(text[n]); };
    return digits[0][at(0)] | digits[1][at(1)] | digits[2][at(2)] | digits[3][at(3)];
}

// How an S1 record with data at `address` stands to the one with data
// before it, which began at `previous` and ended at `next` (16-bit S1
// addresses): a gap above `next`, a step back below `previous`, otherwise
// an overlap. For a record that does not begin at `next`.
[[nodiscard]] Reason address_step(std::uint32_t address, std::uint32_t previous, std::uint32_t next);

// The run of S1 addresses so far, which the records that follow on
// continue: small, so that a loop over records can keep it in registers.
struct AddressRun {
    // No S1 address, nor any value address_of_digits gives: no record with
    // data has come yet.
    static constexpr std::uint32_t no_data_yet = 0x20000;

    std::uint32_t next = no_data_yet;  // where the last record with data ended
    std::uint32_t previous = 0;        // where it began

    // Takes an S1 record with data that follows on and gives true; gives
    // false, changing nothing, for one that does not.
    [[nodiscard]] bool follows(std::uint32_t address, std::size_t data_bytes)
    {
        if (address != next) {
            return false;
        }
        extend(data_bytes);
        return true;
    }

    // Takes the record with `data_bytes` at `next`, which a loop has
    // compared with it already.
    void extend(std::size_t data_bytes)
    {
        // S1 addresses have 16 bits: a run that passes FFFF goes on at 0000.
        previous = next;
        next = (next + static_cast<std::uint32_t>(data_bytes)) & 0xFFFFU;
    }
};

class RecordWatch {
public:
    // The run as it stands, for a loop to keep and give back (set_run).
    [[nodiscard]] AddressRun run() const { return run_; }
    void set_run(const AddressRun& run) { run_ = run; }

    // An S1 record with `data_bytes` data bytes at `address`. `where` gives
    // the place of its address, asked only when there is something to note.
    template <typename Where>
    void take_s1(std::uint32_t address, std::size_t data_bytes, Where where)
    {
        // A record without data is left out of the run of addresses.
        if (data_bytes > 0 && !run_.follows(address, data_bytes)) {
            take_step(address, data_bytes, where());
        }
    }

    // An S1 record with data that does not follow on, its address at `place`.
    void take_step(std::uint32_t address, std::size_t data_bytes, Location place);

    // An S2 or S3 record with the `data_bytes` its count gives (0 where the
    // count cannot be read), its type at `type_place`.
    void take_unconverted(char type, std::size_t data_bytes, Location type_place);

    // A record of any other `type`, on `line`. Every line is a record, so
    // the last record is a termination record when the last line is one.
    void take_other(char type, std::uint64_t line)
    {
        if (record_types::terminates(type)) {
            termination_line_ = line;
        }
    }

    // The warnings once the text has ended, the last line being `last_line`
    // (0 for an empty text, which gives none).
    [[nodiscard]] Warnings end(std::uint64_t last_line) const;

private:
    AddressRun run_;
    std::uint64_t termination_line_ = 0;     // of the last termination record
    std::uint64_t unconverted_records_ = 0;  // S2 and S3 records with data
    std::uint64_t unconverted_types_ = 0;    // data_in_s2, data_in_s3
    Location first_unconverted_{};
    Warnings steps_;
};

}  // namespace hexsys
