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

// The run of S1 addresses so far, which the records that follow on
// continue: small, so that a loop over records can keep it in registers.
class AddressRun {
public:
    // No S1 address, nor any value address_of_digits gives: no record with
    // data has come yet.
    static constexpr std::uint32_t no_data_yet = 0x20000;

    // Where the last record with data ended, and where it began.
    [[nodiscard]] std::uint32_t next() const { return next_; }
    [[nodiscard]] std::uint32_t previous() const { return previous_; }

    // Takes a record with `data_bytes` at next(), where the run goes on.
    void extend(std::size_t data_bytes)
    {
        // S1 addresses have 16 bits: a run that passes FFFF goes on at 0000.
        previous_ = next_;
        next_ = (next_ + static_cast<std::uint32_t>(data_bytes)) & 0xFFFFU;
    }

    // Goes on at `address` instead.
    void move_to(std::uint32_t address) { next_ = address; }

private:
    std::uint32_t next_ = no_data_yet;
    std::uint32_t previous_ = 0;
};

// How an S1 record with data at `address`, which does not begin where the
// run goes on, stands to the record before it: a gap above where it ended,
// a step back below where it began, otherwise an overlap.
[[nodiscard]] Reason address_step(std::uint32_t address, const AddressRun& run);

// Notes what it sees in `warnings`, the run's.
class RecordWatch {
public:
    // Placing by address (`by_address`), S2 and S3 data are converted and
    // the order of S1 addresses is the placement's to keep: the end of the
    // text is all there is to watch.
    explicit RecordWatch(Warnings& warnings, bool by_address = false)
        : by_address_(by_address), warnings_(warnings)
    {
    }

    // The run as it stands, for a loop to keep and give back (set_run).
    [[nodiscard]] AddressRun run() const { return run_; }
    void set_run(const AddressRun& run) { run_ = run; }

    // An S1 record with `data_bytes` data bytes at `address`. `where` gives
    // the place of its address, asked only when there is something to note.
    template <typename Where>
    void take_s1(std::uint32_t address, std::size_t data_bytes, Where where)
    {
        // A record without data is left out of the run of addresses.
        if (data_bytes == 0) {
            return;
        }
        if (address == run_.next()) {
            run_.extend(data_bytes);
        } else {
            take_step(address, where(), data_bytes);
        }
    }

    // An S1 record with data that does not follow on, its address at `place`.
    void take_step(std::uint32_t address, Location place, std::size_t data_bytes);

    // An S2 or S3 record, its type at `type_place`, with the `data_bytes`
    // its count gives (0 where the count cannot be read).
    void take_unconverted(char type, Location type_place, std::size_t data_bytes);

    // A termination record on `line`. Every line is a record, so the last
    // record is a termination record when the last line is one.
    void take_termination(std::uint64_t line) { termination_line_ = line; }

    // Notes what only the end of the text tells, the last line being
    // `last_line` (0 for an empty text, which gives nothing to note).
    void end(std::uint64_t last_line);

private:
    AddressRun run_;
    std::uint64_t termination_line_ = 0;     // of the last termination record
    std::uint64_t unconverted_records_ = 0;  // S2 and S3 records with data
    std::uint64_t unconverted_types_ = 0;    // data_in_s2, data_in_s3
    Location first_unconverted_{};
    bool by_address_;
    Warnings& warnings_;
};

}  // namespace hexsys
