// SPDX-License-Identifier: MIT
// What the records of a source that converts say about the result, for the
// warnings: data in S2 and S3 records, which the system file does not take;
// S1 records that do not follow on, whose data is packed in file order all
// the same; and no termination record at the end, as when a file is cut
// short. The conversion hands it every record it accepts; the records that
// follow on cost a compare.
#pragma once

#include <cstddef>
#include <cstdint>

#include "error.hpp"
#include "warnings.hpp"

namespace hexsys {

// How an S1 record with data at `address` stands to the one with data
// before it, which began at `previous` and ended at `next` (16-bit S1
// addresses): a gap above `next`, a step back below `previous`, otherwise
// an overlap. For a record that does not begin at `next`.
[[nodiscard]] Reason address_step(std::uint32_t address, std::uint32_t previous, std::uint32_t next);

class RecordWatch {
public:
    // An S1 record with `data_bytes` data bytes at `address`. `where` gives
    // the place of its address, asked only when there is something to note.
    template <typename Where>
    void take_s1(std::uint32_t address, std::size_t data_bytes, Where where)
    {
        terminated_ = false;
        if (address != next_address_ || data_bytes == 0) {
            take_unusual_s1(address, data_bytes, where);
            return;
        }
        follow(address, data_bytes);
    }

    // A record of another `type`, with the data bytes its count gives (0
    // where the count cannot be read), its type at `type_place`.
    void take_other(char type, std::size_t data_bytes, Location type_place);

    // The warnings once the text has ended, the last line being `last_line`
    // (0 for an empty text).
    [[nodiscard]] Warnings end(std::uint64_t last_line) const;

private:
    // S1 addresses have 16 bits: a run that passes FFFF goes on at 0000.
    void follow(std::uint32_t address, std::size_t data_bytes)
    {
        previous_address_ = address;
        next_address_ = (address + static_cast<std::uint32_t>(data_bytes)) & 0xFFFFU;
    }

    template <typename Where>
    void take_unusual_s1(std::uint32_t address, std::size_t data_bytes, Where where)
    {
        if (data_bytes == 0) {
            return;  // left out of the addresses' run
        }
        if (next_address_ != no_data_yet) {
            note_step(address, where());
        }
        follow(address, data_bytes);
    }

    void note_step(std::uint32_t address, Location place);

    // No S1 address: no record with data has come yet.
    static constexpr std::uint32_t no_data_yet = 0x10000;
    std::uint32_t next_address_ = no_data_yet;
    std::uint32_t previous_address_ = 0;
    bool terminated_ = false;
    std::uint64_t unconverted_records_ = 0;  // S2 and S3 records with data
    std::uint64_t unconverted_types_ = 0;    // data_in_s2, data_in_s3
    Location first_unconverted_{};
    Warnings steps_;
};

}  // namespace hexsys
